#include "TerminalReporter.h"

#include "LumoraExtra.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace lumora {

namespace {

// Attempts at typing a password before the terminal prompt gives up.
constexpr int kMaxTypedAttempts = 3;

// The terminal settings to restore when Ctrl-C ends the program while echo is off.
termios g_savedTerminal{};
volatile std::sig_atomic_t g_echoOff = 0;

extern "C" void RestoreEchoAndRaise(int signal)
{
    if (g_echoOff)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Turns echo off for its lifetime; the settings come back on every way out.
class TEchoOff
{
  public:
    TEchoOff()
    {
        if (::tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0)
            return;
        m_previousInt = std::signal(SIGINT, RestoreEchoAndRaise);
        m_previousTerm = std::signal(SIGTERM, RestoreEchoAndRaise);
        termios quiet = g_savedTerminal;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        g_echoOff = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~TEchoOff()
    {
        if (g_echoOff)
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
        g_echoOff = 0;
        if (m_previousInt != SIG_ERR)
            std::signal(SIGINT, m_previousInt);
        if (m_previousTerm != SIG_ERR)
            std::signal(SIGTERM, m_previousTerm);
    }
    TEchoOff(const TEchoOff&) = delete;
    TEchoOff& operator=(const TEchoOff&) = delete;

  private:
    void (*m_previousInt)(int) = SIG_ERR;
    void (*m_previousTerm)(int) = SIG_ERR;
};

} // namespace

void PrintError(std::string_view text)
{
    std::cerr << "folivex-cli: " << text << '\n';
}

TTerminalReporter::TTerminalReporter(std::optional<std::string> givenPassword)
    : m_givenPassword(std::move(givenPassword))
{
}

bool TTerminalReporter::AskPassword(const TText& fileName, TBytes& password)
{
    const std::string name = TextToUtf8(fileName);
    if (m_givenPassword) {
        if (m_givenPasswordUsed) {
            m_passwordFailure = "the password given with --password does not open '" + name + "'";
            return false;
        }
        m_givenPasswordUsed = true;
        password = *m_givenPassword;
        return true;
    }
    if (!::isatty(STDIN_FILENO)) {
        m_passwordFailure = "'" + name + "' needs a password; give it with --password";
        return false;
    }
    if (m_typedAttempts >= kMaxTypedAttempts) {
        m_passwordFailure = "no password typed opens '" + name + "'";
        return false;
    }
    ++m_typedAttempts;
    std::cerr << "Password for '" << name << "': " << std::flush;
    std::string line;
    bool typed = false;
    {
        TEchoOff echoOff;
        typed = static_cast<bool>(std::getline(std::cin, line));
    }
    std::cerr << '\n';
    if (!typed) {
        m_passwordFailure = "cancelled";
        return false;
    }
    password = line;
    return true;
}

void TTerminalReporter::ShowMessage(const TText& text, TMessageKind kind)
{
    const char* label = kind == TMessageKind::Error     ? "error: "
                        : kind == TMessageKind::Warning ? "warning: "
                                                        : "";
    if (kind == TMessageKind::Error)
        m_hadError = true;
    PrintError(label + TextToUtf8(text));
}

void TTerminalReporter::Progress(int percent)
{
    std::cerr << "Progress: " << percent << "%\n";
}

void TTerminalReporter::Done(const TText& lastPath)
{
    m_lastPath = lastPath;
}

void TTerminalReporter::FileWritten(const TText& path)
{
    std::cout << TextToUtf8(path) << '\n' << std::flush;
}

} // namespace lumora
