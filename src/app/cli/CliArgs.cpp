#include "CliArgs.h"

#include "FolivexLimits.h"
#include "LumoraError.h"
#include "SplitParts.h"
#include "ThumbnailRenderPool.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <set>
#include <vector>

namespace lumora {

namespace {

// The commands an option belongs to, as bits.
enum : unsigned
{
    kSplit = 1u << 0,
    kInfo = 1u << 1,
    kThumbs = 1u << 2,
    kRender = 1u << 3,
};

struct TOptionEntry
{
    std::string_view Name;
    unsigned Commands;
};

constexpr TOptionEntry kOptions[] = {
    {"every", kSplit},
    {"extract", kSplit},
    {"remove", kSplit},
    {"before", kSplit},
    {"bookmarks", kSplit},
    {"pattern", kSplit},
    {"out", kSplit | kThumbs | kRender},
    {"dpi", kThumbs | kRender},
    {"jobs", kThumbs},
    {"page", kRender},
    {"format", kRender},
    {"password-file", kSplit | kInfo | kThumbs | kRender},
};

struct TCommandName
{
    std::string_view Name;
    TCliCommand Command;
    unsigned Bit;
};

constexpr TCommandName kCommands[] = {
    {"split", TCliCommand::Split, kSplit},
    {"info", TCliCommand::Info, kInfo},
    {"thumbs", TCliCommand::Thumbs, kThumbs},
    {"render", TCliCommand::Render, kRender},
};

struct TFormatName
{
    std::string_view Name;
    int32_t Code;
};

constexpr TFormatName kFormats[] = {
    {"jpeg", kRenderFormatJpeg},
    {"jpg", kRenderFormatJpeg},
    {"png", kRenderFormatPng},
    {"bmp", kRenderFormatBmp},
};

const TOptionEntry* FindOption(std::string_view name)
{
    for (const TOptionEntry& entry : kOptions)
        if (entry.Name == name)
            return &entry;
    return nullptr;
}

std::optional<int32_t> FormatCode(std::string_view name)
{
    for (const TFormatName& format : kFormats)
        if (format.Name == name)
            return format.Code;
    return std::nullopt;
}

std::string Lowercase(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// The format a file name's extension asks for ("page.PNG" gives PNG); none for other names.
std::optional<int32_t> FormatOfFileName(std::string_view fileName)
{
    const size_t dot = fileName.find_last_of('.');
    const size_t slash = fileName.find_last_of('/');
    if (dot == fileName.npos || (slash != fileName.npos && dot < slash))
        return std::nullopt;
    return FormatCode(Lowercase(fileName.substr(dot + 1)));
}

std::optional<int32_t> WholeNumber(std::string_view text, int32_t lowest, int32_t highest)
{
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

bool IsBlank(std::string_view text)
{
    return text.find_first_not_of(" \t\r\n") == text.npos;
}

std::string Quoted(std::string_view text)
{
    return "'" + std::string(text) + "'";
}

// Applies one option; returns the error text, empty on success.
std::string Apply(TCliOptions& options, std::string_view name, std::string_view value)
{
    if (name == "every") {
        const auto count = WholeNumber(value, 1, std::numeric_limits<int32_t>::max());
        if (!count)
            return "--every needs a whole number of pages, at least 1 (got " + Quoted(value) + ")";
        options.Mode = TSplitMode::SplitEvery;
        options.PagesPerFile = *count;
    } else if (name == "extract" || name == "remove") {
        if (IsBlank(value))
            return "--" + std::string(name) + " needs a page list such as 1,3,5-9";
        // A list the job cannot read is told here, before the source is opened, rather than
        // written as whatever pages its digits name.
        try {
            (void)ListedPageSpans(value, 1);
        } catch (const ELumoraError& error) {
            return "--" + std::string(name) + ": " + error.what();
        }
        options.Mode = name == "extract" ? TSplitMode::ExtractRanges : TSplitMode::RemoveRanges;
        options.RangeText = std::string(value);
    } else if (name == "before") {
        std::string error;
        if (ParseBeforePages(value, error).empty())
            return "--before needs ascending page numbers such as 5,12,30: " + error;
        options.Mode = TSplitMode::SplitBefore;
        options.RangeText = std::string(value);
    } else if (name == "bookmarks") {
        const auto level = WholeNumber(value, 1, kMaxBookmarkLevel);
        if (!level)
            return "--bookmarks takes an outline level from 1 (the top level) to " +
                   std::to_string(kMaxBookmarkLevel) + " (got " + Quoted(value) + ")";
        options.Mode = TSplitMode::SplitBookmarks;
        options.BookmarkLevel = *level;
    } else if (name == "pattern") {
        options.Pattern = std::string(value);
    } else if (name == "out") {
        if (value.empty())
            return options.Command == TCliCommand::Render ? "--out needs a file name"
                                                          : "--out needs a folder";
        options.Output = std::string(value);
    } else if (name == "dpi") {
        const int32_t highest =
            options.Command == TCliCommand::Render ? kMaxRenderDpi : kMaxThumbnailDpi;
        const auto dpi = WholeNumber(value, 1, highest);
        if (!dpi)
            return "--dpi needs a resolution from 1 to " + std::to_string(highest) + " (got " +
                   Quoted(value) + ")";
        options.Dpi = *dpi;
    } else if (name == "jobs") {
        const auto jobs = WholeNumber(value, 1, kMaxThumbnailJobs);
        if (!jobs)
            return "--jobs needs a number of threads from 1 to " +
                   std::to_string(kMaxThumbnailJobs) + " (got " + Quoted(value) + ")";
        options.Jobs = *jobs;
    } else if (name == "page") {
        const auto page = WholeNumber(value, 1, std::numeric_limits<int32_t>::max());
        if (!page)
            return "--page needs a page number, at least 1 (got " + Quoted(value) + ")";
        options.Page = *page;
    } else if (name == "format") {
        const auto format = FormatCode(Lowercase(value));
        if (!format)
            return "--format needs jpeg, png or bmp (got " + Quoted(value) + ")";
        options.Format = *format;
    } else if (name == "password-file") {
        if (value.empty())
            return "--password-file needs a file name";
        options.PasswordFile = std::string(value);
    }
    return {};
}

TCliParseResult Failure(std::string error)
{
    TCliParseResult result;
    result.Error = std::move(error);
    return result;
}

// What is missing once every argument has been read; empty when nothing is.
std::string CheckComplete(const TCliOptions& options, const std::set<std::string_view>& seen)
{
    if (options.Command == TCliCommand::Split && !seen.count("mode"))
        return "split needs one of --every N, --extract LIST, --remove LIST, --bookmarks [LEVEL] "
               "and --before LIST";
    if (options.Command == TCliCommand::Render) {
        if (!seen.count("page"))
            return "render needs --page N";
        if (!seen.count("out"))
            return "render needs --out FILE";
    }
    return {};
}

} // namespace

TCliParseResult ParseCliArgs(std::span<const std::string_view> args)
{
    TCliParseResult result;
    TCliOptions& options = result.Options;
    if (args.empty())
        return Failure("missing command");

    const std::string_view command = args[0];
    if (command == "help" || command == "--help" || command == "-h") {
        options.Command = TCliCommand::Help;
        return result;
    }
    if (command == "version" || command == "--version") {
        options.Command = TCliCommand::Version;
        return result;
    }
    unsigned commandBit = 0;
    for (const TCommandName& known : kCommands) {
        if (known.Name == command) {
            options.Command = known.Command;
            commandBit = known.Bit;
        }
    }
    if (commandBit == 0)
        return Failure("unknown command " + Quoted(command));

    std::set<std::string_view> seen;
    std::vector<std::string_view> positional;
    bool optionsEnded = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (optionsEnded || arg == "-" || arg.empty() || arg.front() != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            options.Command = TCliCommand::Help;
            return result;
        }
        if (arg.substr(0, 2) != "--")
            return Failure("unknown option " + Quoted(arg));
        std::string_view name = arg.substr(2);
        std::optional<std::string_view> value;
        if (const size_t equals = name.find('='); equals != name.npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        // Said plainly, since the old option is what a user of an earlier version will try.
        if (name == "password")
            return Failure("--password is not accepted (the process list would show it): set " +
                           std::string(kPasswordVariable) + " or use --password-file F");
        // The options without a value.
        if ((name == "overwrite" || name == "no-bookmarks") &&
            options.Command == TCliCommand::Split) {
            if (value)
                return Failure("--" + std::string(name) + " takes no value");
            if (name == "overwrite")
                options.Overwrite = true;
            else
                options.KeepNavigation = false;
            continue;
        }
        if (name == "bookmarks" && options.Command == TCliCommand::Info) {
            if (value)
                return Failure("--bookmarks takes no value with info");
            options.ShowBookmarks = true;
            continue;
        }
        // The level is optional: taken from the next argument only when that is a number.
        if (name == "bookmarks" && options.Command == TCliCommand::Split && !value) {
            const bool levelFollows =
                i + 1 < args.size() && !args[i + 1].empty() &&
                args[i + 1].find_first_not_of("0123456789") == std::string_view::npos;
            value = levelFollows ? args[++i] : std::string_view("1");
        }
        const TOptionEntry* entry = FindOption(name);
        if (!entry || (entry->Commands & commandBit) == 0)
            return Failure("unknown option '--" + std::string(name) + "' for " +
                           std::string(command));
        if (!value) {
            if (i + 1 >= args.size())
                return Failure("--" + std::string(name) + " needs a value");
            value = args[++i];
        }
        const bool isMode = name == "every" || name == "extract" || name == "remove" ||
                            name == "before" || name == "bookmarks";
        if (!seen.insert(isMode ? std::string_view("mode") : name).second)
            return Failure(isMode ? "choose one of --every, --extract, --remove, --bookmarks and "
                                    "--before"
                                  : "--" + std::string(name) + " given twice");
        if (std::string error = Apply(options, name, *value); !error.empty())
            return Failure(std::move(error));
    }

    if (positional.empty())
        return Failure("missing the source PDF file");
    if (positional.size() > 1)
        return Failure("one source PDF file only (got " + Quoted(positional[1]) + " too)");
    options.SourceFile = std::string(positional[0]);
    if (std::string missing = CheckComplete(options, seen); !missing.empty())
        return Failure(std::move(missing));
    if (options.Command == TCliCommand::Render && !seen.count("format"))
        options.Format = FormatOfFileName(options.Output).value_or(kRenderFormatJpeg);
    return result;
}

std::string CliUsageText()
{
    return "Usage:\n"
           "  folivex-cli split (--every N | --extract LIST | --remove LIST | --bookmarks [LEVEL]\n"
           "                    | --before PAGES) [--pattern P] [--out DIR] [--overwrite]\n"
           "                    [--no-bookmarks] [--password-file F] SRC.pdf\n"
           "  folivex-cli info [--bookmarks] [--password-file F] SRC.pdf\n"
           "  folivex-cli thumbs [--out DIR] [--dpi N] [--jobs N] [--password-file F] SRC.pdf\n"
           "  folivex-cli render --page N [--dpi N] [--format jpeg|png|bmp] --out FILE\n"
           "                     [--password-file F] SRC.pdf\n"
           "  folivex-cli --help | --version\n"
           "\n"
           "split   --every N       every N pages into numbered files\n"
           "        --extract LIST  the listed pages (such as 1,3,5-9) into one file\n"
           "        --remove LIST   all pages but the listed ones into one file\n"
           "        --bookmarks [LEVEL]  one file per bookmark of LEVEL (default 1, the top\n"
           "                        level) or above; pages before the first bookmark make a\n"
           "                        first file; {Title} in the pattern gives its title\n"
           "        --before PAGES  a new file before each listed page: 5,12,30 gives pages\n"
           "                        1-4, 5-11, 12-29 and 30 to the end\n"
           "        --pattern P     output names, default {BaseName}_{000} (Report_001.pdf);\n"
           "                        {BaseName}_{PageId} gives unpadded numbers\n"
           "        --out DIR       output folder, default the source's folder; made when\n"
           "                        missing\n"
           "        --overwrite     replace output files that exist already (without it, the\n"
           "                        split writes nothing when one exists)\n"
           "        --no-bookmarks  write the pages only: without the bookmarks, page labels\n"
           "                        and document properties of the source\n"
           "        LIST            pages and ranges: 1,3,5-9; 9-5 is 5-9; 5- runs to the end\n"
           "info    prints what the file tells about itself; --bookmarks prints its outline\n"
           "thumbs  renders every page to a JPEG thumbnail SRC_<page>.jpg (--dpi 1 to 1200,\n"
           "        default 96) on --jobs N threads (1 to 8, default one per core)\n"
           "render  renders one page into FILE (--dpi 1 to 2400, default 96); the format is\n"
           "        --format, else FILE's extension, else jpeg\n"
           "\n"
           "Each file written is printed on its own line. A page whose content cannot be drawn\n"
           "completely is still written, with a warning on stderr.\n"
           "\n"
           "Passwords of protected files come from the environment variable FOLIVEX_PASSWORD,\n"
           "from the first line of the file given with --password-file, or are typed at a\n"
           "prompt when the input is a terminal; never from the command line. When several\n"
           "are given, --password-file wins over FOLIVEX_PASSWORD, and the prompt is used only\n"
           "without either.\n"
           "\n"
           "Examples:\n"
           "  folivex-cli split --every 2 Report.pdf          Report_001.pdf, Report_002.pdf ...\n"
           "  folivex-cli split --extract 1,3,5-9 --out /tmp Report.pdf\n"
           "  folivex-cli split --remove 2 --pattern {BaseName}-{PageId} Report.pdf\n"
           "  folivex-cli split --bookmarks --pattern {BaseName}_{Title} Book.pdf\n"
           "  FOLIVEX_PASSWORD=secret folivex-cli split --every 1 Protected.pdf\n"
           "  folivex-cli render --page 3 --dpi 150 --out page3.png Report.pdf\n"
           "\n"
           "Exit status:\n"
           "  0  done\n"
           "  1  usage error\n"
           "  2  the source is missing, unreadable or not a PDF file\n"
           "  3  password missing or incorrect, or an unsupported encryption\n"
           "  4  nothing to write (a page list naming no page, nothing left after --remove,\n"
           "     no bookmarks to split at)\n"
           "  5  an output could not be written (also: page rendering not available)\n";
}

} // namespace lumora
