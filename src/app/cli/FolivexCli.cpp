// folivex-cli: the split job, the file probe and thumbnails without a window.

#include "CliArgs.h"
#include "Lumora.h"
#include "LumoraError.h"
#include "LumoraExtra.h"
#include "LumoraStringList.h"
#include "LumoraUtils.h"
#include "ShellUtils.h"
#include "Startup.h"
#include "TerminalReporter.h"

#include <array>
#include <charconv>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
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
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

// Items 20 to 30 of the probe are encryption and permission codes; these are their meanings.
constexpr int kFirstSecurityCode = 20;
constexpr int kLastSecurityCode = 30;
constexpr std::array<std::string_view, 13> kSecurityCodeTexts = {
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
};

std::string InfoValue(int index, const std::string& value)
{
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

int ReportPasswordFailure(const TTerminalReporter& reporter)
{
    PrintError(reporter.PasswordFailure().empty() ? "cancelled" : reporter.PasswordFailure());
    return kExitFailure;
}

int RunSplit(const TCliOptions& options)
{
    std::string folder = options.OutputFolder.empty() ? FolderOf(options.SourceFile)
                                                      : WithSeparator(options.OutputFolder);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        PrintError("error: the output folder '" + folder + "' does not exist");
        return kExitFailure;
    }

    TNamingTokens tokens;
    TNamingValues names;
    const TText source = Utf8ToText(options.SourceFile);
    if (!MakeNamingValues(Utf8ToText(options.Pattern), source, tokens, names)) {
        PrintError("warning: the pattern '" + options.Pattern +
                   "' is not of the form {stem}separator{counter}; names look like " +
                   TextToUtf8(MakeOutputName(1, names.Stem, names.CounterText, names.Separator)));
    }

    TSplitRequest request;
    request.SourceFile = source;
    request.OutputFolder = Utf8ToText(folder);
    request.RangeText = options.RangeText;
    request.Mode = options.Mode;
    request.Stem = names.Stem;
    request.Separator = names.Separator;
    request.CounterText = names.CounterText;
    request.PagesPerFile = options.PagesPerFile;

    TTerminalReporter reporter(options.Password);
    if (!SplitPdfFile(request, reporter))
        return ReportPasswordFailure(reporter);
    // A run that wrote nothing has already said why.
    return reporter.HadError() || reporter.LastPath().empty() ? kExitFailure : kExitSuccess;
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
    TTerminalReporter reporter(options.Password);
    TBytes password;
    if (AskPassword(library, options.SourceFile, password, reporter) != TPasswordResult::Accepted)
        return ReportPasswordFailure(reporter);
    TLumoraStringList* info = library.GetFileInfo(options.SourceFile, password);
    if (!info) {
        PrintError("error: " + ProbeFailureText(library.LastError(), options.SourceFile));
        return kExitFailure;
    }
    for (int i = 0; i < info->Count() && i < int(kInfoLabels.size()); ++i) {
        if (kInfoLabels[size_t(i)].empty())
            continue;
        const std::string label = std::string(kInfoLabels[size_t(i)]) + ":";
        std::cout << label << std::string(label.size() < 20 ? 20 - label.size() : 1, ' ')
                  << InfoValue(i, info->Strings(i)) << '\n';
    }
    library.ReleaseFileInfo(info);
    return kExitSuccess;
}

int RunThumbs(const TCliOptions& options)
{
#ifndef FOLIVEX_CLI_THUMBS
    (void)options;
    PrintError("error: thumbs: page rendering is not available yet in this build");
    return kExitFailure;
#else
    const std::string folder = options.OutputFolder.empty() ? FolderOf(options.SourceFile)
                                                            : WithSeparator(options.OutputFolder);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        PrintError("error: the output folder '" + folder + "' does not exist");
        return kExitFailure;
    }
    TLumora library;
    TTerminalReporter reporter(options.Password);
    TBytes password;
    if (AskPassword(library, options.SourceFile, password, reporter) != TPasswordResult::Accepted)
        return ReportPasswordFailure(reporter);
    library.SetOpenPassword(password);
    if (library.LoadFromFile(options.SourceFile) != 1) {
        PrintError("error: '" + options.SourceFile + "' cannot be opened");
        return kExitFailure;
    }
    // Thumbnail names as the window makes them: Report.pdf gives Report_1.jpg, Report_2.jpg ...
    const std::string stem = fs::path(options.SourceFile).stem().string();
    const int32_t pageCount = library.GetPageCount();
    int failures = 0;
    for (int32_t page = 1; page <= pageCount; ++page) {
        const std::string path = folder + stem + "_" + std::to_string(page) + ".jpg";
        if (library.RenderPageToFile(options.Dpi, page, path, kFormatJPEG) == 1) {
            std::cout << path << '\n';
        } else {
            PrintError("error: page " + std::to_string(page) + " could not be rendered to '" +
                       path + "'");
            ++failures;
        }
        std::cerr << "Progress: " << (int64_t(page) * 100 / pageCount) << "%\n";
    }
    return failures == 0 && pageCount > 0 ? kExitSuccess : kExitFailure;
#endif
}

int RunCommand(const TCliOptions& options, TLog* log)
{
    try {
        switch (options.Command) {
        case TCliCommand::Split:
            return RunSplit(options);
        case TCliCommand::Info:
            return RunInfo(options);
        case TCliCommand::Thumbs:
            return RunThumbs(options);
        default:
            return kExitUsage;
        }
    } catch (const std::exception& error) {
        PrintError(std::string("error: ") + error.what());
        if (log) {
            try {
                log->WriteErrorLine(error.what());
            } catch (const std::exception&) {
            }
        }
        return kExitFailure;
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

    // Start-up as the window does it, without a screen. A log that cannot be made costs the
    // log, not the command.
    std::unique_ptr<TAppSession> session;
    try {
        session = std::make_unique<TAppSession>(ResolveProgramFolders(), 0, 0);
    } catch (const std::exception& error) {
        PrintError(std::string("warning: no log for this run: ") + error.what());
        try {
            InitializeLumoraLibrary();
        } catch (const std::exception& initError) {
            PrintError(std::string("error: ") + initError.what());
            return kExitFailure;
        }
    }
    if (!session)
        return RunCommand(options, nullptr);
    return session->Run([&] { return RunCommand(options, &session->Log()); }, kExitFailure);
}
