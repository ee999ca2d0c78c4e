/*
 * Reports the command-line tool's progress, messages and written files on the terminal, and
 * supplies passwords for protected inputs. A password comes from a file or an environment value
 * offered once, or else from masked prompts on the terminal, up to kMaxTypedAttempts of them. Each
 * refusal records a failure kind and a text on the reporter. The progress bar is redrawn in place
 * on stderr with carriage returns, and EndProgressLine erases it before any other output, using
 * m_progressShown to know whether one is on screen. TRawInput switches the terminal to unechoed
 * key-by-key input for a prompt and restores it on scope exit or from a signal handler.
 */
#include "TerminalReporter.h"

#include "CliArgs.h"
#include "LumoraExtra.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace lumora {

namespace {

// Attempts at typing a password before the terminal prompt gives up.
constexpr int kMaxTypedAttempts = 3;
// Width of the progress bar between its brackets.
constexpr int kProgressBarWidth = 30;

// The window's texts for its password dialog.
constexpr std::string_view kPromptCaption = "PDF Security";
constexpr std::string_view kPromptLabel = "Password:";

// The terminal settings to restore when Ctrl-C ends the program during the prompt.
termios g_savedTerminal{};
// Set only while TRawInput has actually changed the settings, so the handler restores nothing when
// tcgetattr or tcsetattr failed; sig_atomic_t makes reading it inside the handler well defined.
volatile std::sig_atomic_t g_terminalChanged = 0;

// After restoring, the signal goes back to its default action and is raised again, so the process
// ends as it would have without this handler.
extern "C" void RestoreTerminalAndRaise(int signal)
{
    if (g_terminalChanged)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Switches the terminal to reading key by key without echo for its lifetime; the settings come
// back on every way out, Ctrl-C and SIGTERM included.
class TRawInput
{
  public:
    // When tcgetattr fails, no handlers are installed and both saved handlers stay SIG_ERR, so the
    // destructor leaves the signals alone.
    TRawInput()
    {
        if (::tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0)
            return;
        // The handlers are in place before the settings change, so a signal arriving just after
        // tcsetattr still finds a restore ready.
        m_previousInt = std::signal(SIGINT, RestoreTerminalAndRaise);
        m_previousTerm = std::signal(SIGTERM, RestoreTerminalAndRaise);
        termios raw = g_savedTerminal;
        // Without ICANON, read returns each byte as it is typed; VMIN 1 with VTIME 0 waits for one
        // byte with no timeout. Without ECHO, the key is not shown.
        raw.c_lflag &= ~tcflag_t(ECHO | ICANON);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        // TCSAFLUSH discards input typed before the prompt appeared, so it cannot leak into the
        // password.
        g_terminalChanged = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0;
    }
    ~TRawInput()
    {
        if (g_terminalChanged)
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
        g_terminalChanged = 0;
        if (m_previousInt != SIG_ERR)
            std::signal(SIGINT, m_previousInt);
        if (m_previousTerm != SIG_ERR)
            std::signal(SIGTERM, m_previousTerm);
    }
    TRawInput(const TRawInput&) = delete;
    TRawInput& operator=(const TRawInput&) = delete;

  private:
    void (*m_previousInt)(int) = SIG_ERR;
    void (*m_previousTerm)(int) = SIG_ERR;
};

// UTF-8 continuation bytes have the form 10xxxxxx; the masking draws and erases stars only for
// lead bytes.
bool IsUtf8Continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Reads one line from the terminal, showing one "*" per character typed. Backspace removes a
// whole UTF-8 character, Ctrl-U the line. None at end of input (Ctrl-D on an empty line).
std::optional<std::string> ReadMaskedLine()
{
    TRawInput raw;
    std::string line;
    for (;;) {
        char c = 0;
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        // A read interrupted by a signal is retried rather than treated as end of input.
        if (got < 0 && errno == EINTR)
            continue;
        // Byte 0x04 is Ctrl-D; on a non-empty line it is below 0x20 and is ignored further down.
        if (got <= 0 || (c == 0x04 && line.empty()))
            return std::nullopt;
        if (c == '\n' || c == '\r')
            return line;
        if (c == 0x7F || c == 0x08) {
            if (line.empty())
                continue;
            // Continuation bytes are popped first, then the lead byte, so a two-byte "é" vanishes
            // with one backspace and one erased star.
            while (!line.empty() && IsUtf8Continuation(line.back()))
                line.pop_back();
            if (!line.empty())
                line.pop_back();
            std::cerr << "\b \b" << std::flush;
        } else if (c == 0x15) {
            // One erase per lead byte matches the number of stars drawn.
            for (size_t i = 0; i < line.size(); ++i)
                if (!IsUtf8Continuation(line[i]))
                    std::cerr << "\b \b";
            std::cerr << std::flush;
            line.clear();
        } else if (static_cast<unsigned char>(c) >= 0x20 && line.size() < kMaxPasswordLength) {
            line += c;
            if (!IsUtf8Continuation(c))
                std::cerr << '*' << std::flush;
        }
    }
}

std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

} // namespace

void PrintError(std::string_view text)
{
    std::cerr << "folivex-cli: " << text << '\n';
}

std::optional<std::string> ReadPasswordFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // Read only as far as the first line end: the file may be a pipe or a device without one.
    std::string line;
    // Reads until a newline or the end of the file. Exactly kMaxPasswordLength bytes are accepted,
    // and one more rejects the file.
    for (char c; in.get(c) && c != '\n';) {
        if (line.size() >= kMaxPasswordLength)
            return std::nullopt;
        line += c;
    }
    // Only bad() counts as failure, because reaching the end without a newline sets eof and fail
    // as well.
    if (in.bad())
        return std::nullopt;
    // Drops the carriage return of a CRLF line ending.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

void DrawProgressBar(int percent)
{
    percent = std::clamp(percent, 0, 100);
    // For example, 45 percent fills 45*30/100 = 13 cells; the padding keeps the percentage
    // right-aligned in three columns.
    const int filled = percent * kProgressBarWidth / 100;
    std::cerr << "\r[" << std::string(size_t(filled), '#')
              << std::string(size_t(kProgressBarWidth - filled), ' ') << "] "
              << (percent < 10    ? "  "
                  : percent < 100 ? " "
                                  : "")
              << percent << '%' << std::flush;
}

void ClearProgressBar()
{
    // The bar occupies up to 37 columns: a bracket, 30 cells, "] ", three digits and "%". Width
    // plus 8 blanks them all.
    std::cerr << '\r' << std::string(size_t(kProgressBarWidth) + 8, ' ') << '\r' << std::flush;
}

TTerminalReporter::TTerminalReporter(TPasswordSources sources, bool showProgress)
    : m_sources(std::move(sources)), m_showProgress(showProgress)
{
}

// Erases a bar still on screen when the reporter goes away.
TTerminalReporter::~TTerminalReporter()
{
    EndProgressLine();
}

// A given password is offered once. The first call reads and returns it; a later call means it did
// not open the file, so the call reports Incorrect instead.
bool TTerminalReporter::GivePassword(const std::string& name, TBytes& password)
{
    const char* source = m_sources.File ? "the password file" : kPasswordVariable;
    if (m_givenPasswordUsed) {
        m_passwordFailure = TPasswordFailure::Incorrect;
        m_passwordFailureText =
            "the password from " + std::string(source) + " does not open " + Quoted(name);
        return false;
    }
    m_givenPasswordUsed = true;
    if (m_sources.File) {
        const std::optional<std::string> line = ReadPasswordFile(*m_sources.File);
        if (!line) {
            m_passwordFailure = TPasswordFailure::FileUnreadable;
            m_passwordFailureText = "the password file " + Quoted(*m_sources.File) +
                                    " cannot be read (or its first line is too long)";
            return false;
        }
        password = *line;
    } else {
        // Reached only when no file is set, and AskPassword calls this only when File or
        // Environment is present.
        password = *m_sources.Environment;
    }
    return true;
}

bool TTerminalReporter::AskPassword(const TText& fileName, TBytes& password)
{
    const std::string name = TextToUtf8(fileName);
    // The bar is cleared so that a prompt or message is not written over it.
    EndProgressLine();
    // A password from a file or the environment takes precedence over prompting.
    if (m_sources.File || m_sources.Environment)
        return GivePassword(name, password);
    if (!m_sources.Interactive) {
        m_passwordFailure = TPasswordFailure::Missing;
        m_passwordFailureText = Quoted(name) + " needs a password: set " +
                                std::string(kPasswordVariable) +
                                ", use --password-file F, or run on a terminal";
        return false;
    }
    // m_typedAttempts counts every prompt this reporter has shown, not only those for this file.
    if (m_typedAttempts >= kMaxTypedAttempts) {
        m_passwordFailure = TPasswordFailure::Incorrect;
        m_passwordFailureText = "no password typed opens " + Quoted(name);
        return false;
    }
    ++m_typedAttempts;
    std::cerr << kPromptCaption << " - " << name << '\n' << kPromptLabel << ' ' << std::flush;
    const std::optional<std::string> typed = ReadMaskedLine();
    // Enter was not echoed in raw mode, so the line is ended here.
    std::cerr << '\n';
    if (!typed) {
        m_passwordFailure = TPasswordFailure::Cancelled;
        m_passwordFailureText = "no password typed for " + Quoted(name);
        return false;
    }
    password = *typed;
    return true;
}

void TTerminalReporter::ShowMessage(const TText& text, TMessageKind kind)
{
    EndProgressLine();
    const std::string utf8 = TextToUtf8(text);
    // A given password is not asked for again, so "try again" would mislead; the final message
    // says that it was wrong.
    if ((m_sources.File || m_sources.Environment) && utf8.starts_with(kPasswordIncorrectText))
        return;
    PrintError((kind == TMessageKind::Error ? "error: " : "") + utf8);
}

void TTerminalReporter::SourceRepaired(const TText& sourceFile)
{
    EndProgressLine();
    PrintError("warning: " + TextToUtf8(RepairedFileText(sourceFile)));
}

void TTerminalReporter::SourceWarning(const TText& text)
{
    EndProgressLine();
    PrintError("warning: " + TextToUtf8(text));
}

bool TTerminalReporter::ConfirmReplace(const std::vector<TText>& existing)
{
    // Proceeds when replacing is allowed or when no output file exists yet.
    if (m_overwrite || existing.empty())
        return true;
    EndProgressLine();
    // With three existing files, the message names the first and adds "(and 2 other output
    // files)".
    const size_t others = existing.size() - 1;
    PrintError("error: the output file " + Quoted(TextToUtf8(existing.front())) +
               " exists already" +
               (others == 0 ? std::string()
                            : " (and " + std::to_string(others) +
                                  (others == 1 ? " other output file)" : " other output files)")) +
               "; nothing was written. Give --overwrite to replace existing files.");
    return false;
}

void TTerminalReporter::Progress(int percent)
{
    if (!m_showProgress)
        return;
    DrawProgressBar(percent);
    m_progressShown = true;
}

void TTerminalReporter::Done(const TText& lastPath)
{
    (void)lastPath;
    EndProgressLine();
}

void TTerminalReporter::FileWritten(const TText& path)
{
    // The bar shares the terminal with these lines when stdout and stderr both go there; it is
    // drawn again below them by the next progress report.
    EndProgressLine();
    // Written paths go to stdout while the bar and messages go to stderr, so the paths can be
    // piped on their own.
    std::cout << TextToUtf8(path) << '\n' << std::flush;
}

void TTerminalReporter::EndProgressLine()
{
    // Repeated calls print nothing until Progress draws the bar again.
    if (!m_progressShown)
        return;
    ClearProgressBar();
    m_progressShown = false;
}

} // namespace lumora
