// folivex-cli: the split job, the file probe and page images without a window. It keeps no log
// of its own and never touches the window's: errors go to stderr.

#include "CliArgs.h"
#include "Lumora.h"
#include "LumoraError.h"
#include "LumoraExtra.h"
#include "LumoraRenderPage.h"
#include "LumoraStringList.h"
#include "LumoraUtils.h"
#include "NamingAdvice.h"
#include "PdfDateText.h"
#include "ProcessMemory.h"
#include "ShellUtils.h"
#include "TerminalReporter.h"
#include "ThumbnailRenderPool.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace lumora;

namespace {

namespace fs = std::filesystem;

// Labels of the probe's items, by position; empty labels mark items that are never filled.
constexpr std::array<std::string_view, 32> kInfoLabels = {
    "File name",
    "File size",
    "Author",
    "Title",
    "Subject",
    "Keywords",
    "Creator",
    "Producer",
    "PDF version",
    "Pages",
    "Created",
    "Modified",
    "",
    "Security",
    "Usage rights",
    "Usage rights name",
    "",
    "",
    "",
    "",
    "Encrypted",
    "Open password",
    "Owner password",
    "Printing",
    "Changing",
    "Copying",
    "Annotations",
    "Form filling",
    "Accessibility",
    "Assembly",
    "Encryption",
    "Form fields",
};

std::string WithSeparator(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// Items 20 to 30 of the probe are encryption and permission codes; these are their meanings.
constexpr int kFirstSecurityCode = 20;
constexpr int kLastSecurityCode = 30;
constexpr std::array<std::string_view, 14> kSecurityCodeTexts = {
    "No",
    "Yes",
    "No",
    "Yes",
    "Allowed",
    "Not allowed",
    "Allowed",
    "RC4 40-bit",
    "RC4 128-bit",
    "Unknown",
    "Low resolution only",
    "None",
    "AES 128-bit",
    "AES 256-bit",
};

// Items 10 and 11 of the probe are the creation and modification dates.
constexpr int kCreatedItem = 10;
constexpr int kModifiedItem = 11;

std::string InfoValue(int index, const std::string& value)
{
    if (index == kCreatedItem || index == kModifiedItem)
        return ReadablePdfDate(value);
    if (index < kFirstSecurityCode || index > kLastSecurityCode)
        return value;
    int code = -1;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), code);
    if (ec != std::errc() || end != value.data() + value.size() || code < 0 ||
        code >= int(kSecurityCodeTexts.size()))
        return value;
    return std::string(kSecurityCodeTexts[size_t(code)]);
}

// The folder part of a source path with its separator, "./" for a bare file name.
std::string FolderOf(const std::string& path)
{
    const fs::path folder = fs::path(path).parent_path();
    return folder.empty() ? std::string("./") : WithSeparator(folder.string());
}

constexpr std::string_view kUnsupportedText =
    "unsupported encryption: Lumora opens files of the standard security handler with RC4, "
    "AES-128 and AES-256";
constexpr std::string_view kNoRendererText = "page rendering is not available yet";

TPasswordSources PasswordSources(const TCliOptions& options)
{
    TPasswordSources sources;
    if (const char* value = std::getenv(kPasswordVariable))
        sources.Environment = std::string(value);
    sources.File = options.PasswordFile;
    sources.Interactive = ::isatty(STDIN_FILENO) == 1;
    return sources;
}

bool ShowsProgress()
{
    return ::isatty(STDERR_FILENO) == 1;
}

// Why a source could not be loaded, in the user's words.
std::string LoadFailureText(const std::string& file)
{
    std::error_code ec;
    if (!fs::exists(file, ec))
        return "'" + file + "' does not exist";
    if (!fs::is_regular_file(file, ec))
        return "'" + file + "' is not a file";
    return "'" + file + "' cannot be read, is not a PDF file or is damaged";
}

// The exit code of a password prompt that did not accept the file; 0 when it did.
int PasswordExitCode(TPasswordResult result, const TLumora& library,
                     const TTerminalReporter& reporter)
{
    switch (result) {
    case TPasswordResult::Accepted:
        return kExitSuccess;
    case TPasswordResult::Cancelled:
        PrintError("error: " + (reporter.PasswordFailureText().empty()
                                    ? std::string("no password")
                                    : reporter.PasswordFailureText()));
        return kExitPassword;
    case TPasswordResult::Refused:
        break;
    }
    // The prompt has told the user why.
    if (QueryEncryptionSupport(library) != TEncryptionSupport::Unsupported)
        return kExitSourceUnreadable;
    PrintError(std::string("error: ") + std::string(kUnsupportedText));
    return kExitPassword;
}

// An existing output folder with its separator, or the exit code when there is none. With
// `create`, a missing folder is made, parents included.
int OutputFolder(const TCliOptions& options, std::string& folder, bool create = false)
{
    folder = options.Output.empty() ? FolderOf(options.SourceFile) : WithSeparator(options.Output);
    std::error_code ec;
    if (fs::is_directory(folder, ec))
        return kExitSuccess;
    if (!create) {
        PrintError("error: the output folder '" + folder + "' does not exist");
        return kExitOutputFailed;
    }
    fs::create_directories(folder, ec);
    if (!ec && fs::is_directory(folder, ec))
        return kExitSuccess;
    PrintError("error: the output folder '" + folder + "' cannot be created" +
               (ec ? ": " + ec.message() : std::string(": a file of that name is in the way")));
    return kExitOutputFailed;
}

// Why `path` is refused before anything reads it: a FIFO, a device or a socket would block
// the first read for ever or never end. Empty for regular files and names that do not exist
// (those are told about when they are read).
std::string NotRegularFileText(const std::string& path, std::string_view what)
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status) || fs::is_regular_file(status))
        return {};
    return std::string(what) + " '" + path + "' is not a regular file" +
           (fs::is_directory(status) ? " but a folder" : "");
}

// Text of a document's information item made safe for a terminal: C0 and C1 control characters
// and DEL (a NUL, an escape sequence) are shown as \xNN or \u00NN, a backslash as "\\".
std::string TerminalSafe(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            result += "\\x";
            result += kHex[c >> 4];
            result += kHex[c & 0xF];
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            const auto low = static_cast<unsigned char>(text[++i]);
            result += "\\u00";
            result += kHex[low >> 4];
            result += kHex[low & 0xF];
        } else if (c == '\\') {
            result += "\\\\";
        } else {
            result += char(c);
        }
    }
    return result;
}

// True when the source is encrypted, whatever password it takes.
bool IsEncrypted(const std::string& file)
{
    TLumora probe;
    (void)CheckPassword(probe, file, {});
    return probe.LastEncryptionKind() == kEncryptionSupported;
}

int RunSplit(const TCliOptions& options)
{
    TNamingTokens tokens;
    TNamingValues names;
    const TText source = FileNameToText(options.SourceFile);
    if (!MakeNamingValues(Utf8ToText(options.Pattern), source, tokens, names)) {
        PrintError("warning: the pattern '" + options.Pattern +
                   "' is not of the form {stem}separator{counter}; names look like " +
                   TextToUtf8(MakeOutputName(1, names.Stem, names.CounterText, names.Separator)));
    } else if (const TText unused = UnusedPatternWarning(
                   Utf8ToText(options.Pattern),
                   MakeOutputName(1, names.Stem, names.CounterText, names.Separator));
               !unused.empty()) {
        PrintError("warning: " + TextToUtf8(unused));
    }
    // Names never lead out of the output folder ("{../x}_{000}").
    const TText firstName = MakeOutputName(1, names.Stem, names.CounterText, names.Separator);
    if (const TText problem = UnsafeOutputNameText(firstName); !problem.empty()) {
        PrintError("error: the pattern '" + options.Pattern + "' gives the output name '" +
                   TextToUtf8(firstName) + "', which " + TextToUtf8(problem) +
                   "; use a pattern without \"/\" or \"..\"");
        return kExitUsage;
    }

    std::string folder;
    if (const int code = OutputFolder(options, folder, true); code != kExitSuccess)
        return code;

    TSplitRequest request;
    request.SourceFile = source;
    request.OutputFolder = FileNameToText(folder);
    request.RangeText = options.RangeText;
    request.Mode = options.Mode;
    request.Stem = names.Stem;
    request.Separator = names.Separator;
    request.CounterText = names.CounterText;
    request.PagesPerFile = options.PagesPerFile;
    request.BookmarkLevel = options.BookmarkLevel;
    request.KeepNavigation = options.KeepNavigation;

    TTerminalReporter reporter(PasswordSources(options), ShowsProgress());
    reporter.SetOverwrite(options.Overwrite);
    // Whether the source is protected matters only for the note after a split; the probe runs
    // beside the job (with a library of its own) instead of before it.
    std::future<bool> protectedSource =
        std::async(std::launch::async | std::launch::deferred, IsEncrypted, options.SourceFile);
    // The job has told the user about every outcome but the two password endings.
    switch (RunSplitJob(request, reporter)) {
    case TSplitOutcome::Written:
        // The outputs carry no encryption: the user must not believe otherwise.
        if (protectedSource.get())
            PrintError("note: '" + options.SourceFile +
                       "' is protected, the files written from it are not: they open without "
                       "a password");
        return kExitSuccess;
    case TSplitOutcome::Cancelled:
        PrintError("error: " + (reporter.PasswordFailureText().empty()
                                    ? std::string("no password")
                                    : reporter.PasswordFailureText()));
        return kExitPassword;
    case TSplitOutcome::EncryptionUnsupported:
        PrintError(std::string("error: ") + std::string(kUnsupportedText));
        return kExitPassword;
    case TSplitOutcome::SourceUnreadable:
        return kExitSourceUnreadable;
    case TSplitOutcome::NothingToWrite:
        return kExitNothingToWrite;
    case TSplitOutcome::OutputNotWritten:
    case TSplitOutcome::ReplaceDeclined:
        return kExitOutputFailed;
    }
    return kExitOutputFailed;
}

// The outline, one item a line, indented two blanks per level, with the page it leads to.
void PrintOutline(const std::vector<TLumoraOutlineItem>& outline)
{
    std::cout << "Bookmarks:" << (outline.empty() ? std::string(10, ' ') + "none" : "") << '\n';
    for (const TLumoraOutlineItem& item : outline) {
        std::cout << std::string(size_t(2 * std::min(item.Level, 64)), ' ')
                  << TerminalSafe(item.Title) << "  "
                  << (item.Page > 0 ? "(page " + std::to_string(item.Page) + ")"
                                    : std::string("(no page)"))
                  << '\n';
    }
}

std::string ProbeFailureText(int lastError, const std::string& file)
{
    switch (lastError) {
    case kErrFileRead:
        return "'" + file + "' does not exist or cannot be read";
    case kErrUnreadable:
        return "'" + file + "' is not a PDF file or is damaged";
    case kErrPassword:
        return "the password does not open '" + file + "'";
    default:
        return "'" + file + "' cannot be examined (error " + std::to_string(lastError) + ")";
    }
}

int RunInfo(const TCliOptions& options)
{
    TLumora library;
    TTerminalReporter reporter(PasswordSources(options), false);
    TBytes password;
    const TPasswordResult asked = AskPassword(library, options.SourceFile, password, reporter);
    if (const int code = PasswordExitCode(asked, library, reporter); code != kExitSuccess)
        return code;
    TLumoraStringList* info = library.GetFileInfo(options.SourceFile, password);
    if (!info) {
        PrintError("error: " + ProbeFailureText(library.LastError(), options.SourceFile));
        return library.LastError() == kErrPassword ? kExitPassword : kExitSourceUnreadable;
    }
    if (library.LastLoadRepaired())
        PrintError("warning: the file '" + options.SourceFile +
                   "' is damaged and was repaired while reading; what is shown here may be "
                   "incomplete or wrong");
    for (const TText& text :
         LoadWarningTexts(FileNameToText(options.SourceFile), library.LastLoadWarnings()))
        reporter.SourceWarning(text);
    for (int i = 0; i < info->Count() && i < int(kInfoLabels.size()); ++i) {
        if (kInfoLabels[size_t(i)].empty())
            continue;
        const std::string label = std::string(kInfoLabels[size_t(i)]) + ":";
        std::cout << label << std::string(label.size() < 20 ? 20 - label.size() : 1, ' ')
                  << TerminalSafe(InfoValue(i, info->Strings(i))) << '\n';
    }
    library.ReleaseFileInfo(info);
    if (options.ShowBookmarks) {
        library.SetOpenPassword(password);
        if (library.LoadFromFile(options.SourceFile) != 1) {
            PrintError("error: " + LoadFailureText(options.SourceFile));
            return kExitSourceUnreadable;
        }
        PrintOutline(library.GetOutline());
    }
    return kExitSuccess;
}

// Asks for the password and loads the source into `library`; the exit code on failure.
int LoadSource(TLumora& library, const TCliOptions& options, TBytes* usedPassword = nullptr)
{
    TTerminalReporter reporter(PasswordSources(options), false);
    TBytes password;
    const TPasswordResult asked = AskPassword(library, options.SourceFile, password, reporter);
    if (const int code = PasswordExitCode(asked, library, reporter); code != kExitSuccess)
        return code;
    library.SetOpenPassword(password);
    if (usedPassword)
        *usedPassword = password;
    if (library.LoadFromFile(options.SourceFile) != 1) {
        PrintError("error: " + LoadFailureText(options.SourceFile));
        return kExitSourceUnreadable;
    }
    if (library.LastLoadRepaired())
        reporter.SourceRepaired(Utf8ToText(options.SourceFile));
    for (const TText& text :
         LoadWarningTexts(FileNameToText(options.SourceFile), library.LastLoadWarnings()))
        reporter.SourceWarning(text);
    return kExitSuccess;
}

// Tells how rendering `page` into `path` went (RenderPageToFile's `result` and message): prints
// the file on success, else why not. True when the file was written.
bool ReportRenderedPage(int result, const TBytes& message, int32_t page, const std::string& path,
                        bool& rendererMissing)
{
    if (result == 1) {
        // A content error leaves the page partly drawn; the image is written all the same.
        if (!message.empty())
            PrintError("warning: page " + std::to_string(page) + " of '" + path +
                       "' is incomplete: " + TerminalSafe(message.substr(0, message.find('\r'))));
        std::cout << path << '\n' << std::flush;
        return true;
    }
    if (result == 2) {
        PrintError("error: the file '" + path + "' could not be created");
    } else if (message.empty()) {
        // Failing without a word from the renderer: there is no renderer to fail.
        rendererMissing = true;
        PrintError("error: " + std::string(kNoRendererText) + "; '" + path + "' was not written");
    } else {
        PrintError("error: page " + std::to_string(page) + " could not be rendered: " + message);
    }
    return false;
}

// Renders one page; prints the file on success, else why not. True when the file was written.
bool RenderPage(TLumora& library, int32_t page, int32_t dpi, int32_t format,
                const std::string& path, bool& rendererMissing)
{
    const int result = library.RenderPageToFile(dpi, page, path, format);
    return ReportRenderedPage(result, library.RenderMessage(), page, path, rendererMissing);
}

int RunRender(const TCliOptions& options)
{
    TLumora library;
    if (const int code = LoadSource(library, options); code != kExitSuccess)
        return code;
    // The library would clamp the number and quietly render another page.
    const int32_t pageCount = library.GetPageCount();
    if (options.Page > pageCount) {
        PrintError("error: there is no page " + std::to_string(options.Page) + " in '" +
                   options.SourceFile + "' (it has " + std::to_string(pageCount) +
                   (pageCount == 1 ? " page)" : " pages)"));
        return kExitNothingToWrite;
    }
    bool rendererMissing = false;
    return RenderPage(library, options.Page, options.Dpi, options.Format, options.Output,
                      rendererMissing)
               ? kExitSuccess
               : kExitOutputFailed;
}

int RunThumbs(const TCliOptions& options)
{
    std::string folder;
    if (const int code = OutputFolder(options, folder); code != kExitSuccess)
        return code;
    TLumora library;
    TBytes password;
    if (const int code = LoadSource(library, options, &password); code != kExitSuccess)
        return code;
    const int32_t pageCount = library.GetPageCount();
    if (pageCount < 1) {
        PrintError("error: '" + options.SourceFile + "' has no pages");
        return kExitNothingToWrite;
    }
    // Thumbnail names as the window makes them: Report.pdf gives Report_1.jpg, Report_2.jpg ...
    const std::string stem = fs::path(options.SourceFile).stem().string();
    const auto pathOf = [&](int32_t position) {
        return folder + stem + "_" + std::to_string(int64_t(position) + 1) + ".jpg";
    };
    // The window's path: several render threads, each with its own copy of the document; the
    // loaded one serves the first. Pages are reported here in page order.
    TThumbnailRenderPool pool;
    pool.SetSource(options.SourceFile, password);
    pool.LendLoadedLibrary(&library);
    pool.SetJobs(options.Jobs > 0 ? options.Jobs : DefaultThumbnailJobs());
    const auto render = [&](TLumora& own, int32_t position, TThumbnailResult& result) {
        result.Result =
            own.RenderPageToFile(options.Dpi, position + 1, pathOf(position), kRenderFormatJpeg);
        result.Message = own.RenderMessage();
    };
    const bool progress = ShowsProgress();
    int failures = 0;
    int32_t done = 0;
    bool rendererMissing = false;
    const auto deliver = [&](const TThumbnailResult& result) {
        if (progress)
            ClearProgressBar();
        const int32_t page = result.Position + 1;
        if (!result.Error.empty()) {
            PrintError("error: page " + std::to_string(page) +
                       " could not be rendered: " + result.Error);
            ++failures;
        } else if (!ReportRenderedPage(result.Result, result.Message, page, pathOf(result.Position),
                                       rendererMissing)) {
            ++failures;
        }
        // Every other page would fail the same way.
        if (rendererMissing)
            pool.RequestStop();
        ++done;
        if (progress && !rendererMissing)
            DrawProgressBar(static_cast<int>(int64_t(done) * 100 / pageCount));
    };
    pool.Run(pageCount, render, deliver);
    if (progress)
        ClearProgressBar();
    if (rendererMissing)
        return kExitOutputFailed;
    return failures == 0 ? kExitSuccess : kExitOutputFailed;
}

int RunCommand(const TCliOptions& options)
{
    if (const std::string text = NotRegularFileText(options.SourceFile, "the source");
        !text.empty()) {
        PrintError("error: " + text);
        return kExitSourceUnreadable;
    }
    if (options.PasswordFile) {
        if (const std::string text = NotRegularFileText(*options.PasswordFile, "the password file");
            !text.empty()) {
            PrintError("error: " + text);
            return kExitPassword;
        }
    }
    try {
        switch (options.Command) {
        case TCliCommand::Split:
            // One split, then the process ends: the outputs' documents, made and freed by the
            // hundred, reuse the same memory.
            KeepFreedMemoryForReuse();
            return RunSplit(options);
        case TCliCommand::Info:
            return RunInfo(options);
        case TCliCommand::Thumbs:
            return RunThumbs(options);
        case TCliCommand::Render:
            return RunRender(options);
        default:
            return kExitUsage;
        }
    } catch (const std::exception& error) {
        PrintError(std::string("error: ") + error.what());
        return kExitUsage;
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const TCliParseResult parsed = ParseCliArgs(args);
    if (!parsed.Ok()) {
        PrintError(parsed.Error);
        std::cerr << "Try 'folivex-cli --help'.\n";
        return kExitUsage;
    }
    const TCliOptions& options = parsed.Options;
    if (options.Command == TCliCommand::Help) {
        std::cout << CliUsageText();
        return kExitSuccess;
    }
    if (options.Command == TCliCommand::Version) {
        std::cout << "folivex-cli " << FileVersionText(false) << '\n';
        return kExitSuccess;
    }
    // The window's start-up rotates its log; a command line run beside a running window must
    // not cut that log, so only the library is initialised here.
    try {
        InitializeLumoraLibrary();
        RegisterLumoraRenderer();
    } catch (const std::exception& error) {
        PrintError(std::string("error: ") + error.what());
        return kExitUsage;
    }
    return RunCommand(options);
}
