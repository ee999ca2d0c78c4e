#include "CliArgs.h"

#include "FolivexLimits.h"
#include "LumoraError.h"

#include <charconv>
#include <limits>
#include <set>
#include <vector>

namespace lumora {

namespace {

struct TOptionSpec
{
    std::string_view Name;
    bool Split;
    bool Info;
    bool Thumbs;
};

constexpr TOptionSpec kOptions[] = {
    {"every", true, false, false},  {"extract", true, false, false},
    {"remove", true, false, false}, {"pattern", true, false, false},
    {"out", true, false, true},     {"dpi", false, false, true},
    {"password", true, true, true},
};

const TOptionSpec* FindOption(std::string_view name)
{
    for (const TOptionSpec& spec : kOptions)
        if (spec.Name == name)
            return &spec;
    return nullptr;
}

bool Accepts(const TOptionSpec& spec, TCliCommand command)
{
    return (command == TCliCommand::Split && spec.Split) ||
           (command == TCliCommand::Info && spec.Info) ||
           (command == TCliCommand::Thumbs && spec.Thumbs);
}

std::string_view CommandName(TCliCommand command)
{
    switch (command) {
    case TCliCommand::Split:
        return "split";
    case TCliCommand::Info:
        return "info";
    case TCliCommand::Thumbs:
        return "thumbs";
    default:
        return "";
    }
}

std::optional<int32_t> PositiveInteger(std::string_view text, int32_t highest)
{
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > highest)
        return std::nullopt;
    return value;
}

bool IsBlank(std::string_view text)
{
    return text.find_first_not_of(" \t\r\n") == text.npos;
}

// Applies one option; returns the error text, empty on success.
std::string Apply(TCliOptions& options, std::string_view name, std::string_view value)
{
    auto setMode = [&](TSplitMode mode) {
        options.Mode = mode;
        options.RangeText = std::string(value);
    };
    if (name == "every") {
        const auto count = PositiveInteger(value, std::numeric_limits<int32_t>::max());
        if (!count)
            return "--every needs a whole number of pages, at least 1 (got '" + std::string(value) +
                   "')";
        options.Mode = TSplitMode::SplitEvery;
        options.PagesPerFile = *count;
    } else if (name == "extract" || name == "remove") {
        if (IsBlank(value))
            return "--" + std::string(name) + " needs a page list such as 1,3,5-9";
        setMode(name == "extract" ? TSplitMode::ExtractRanges : TSplitMode::RemoveRanges);
        if (name == "remove") {
            // The complement converts every item; a list it cannot read is a usage error here
            // rather than a failure after the file has been opened.
            try {
                (void)ComplementPageList(value, 1);
            } catch (const ELumoraError& error) {
                return "--remove: " + std::string(error.what());
            }
        }
    } else if (name == "pattern") {
        options.Pattern = std::string(value);
    } else if (name == "out") {
        if (value.empty())
            return "--out needs a folder";
        options.OutputFolder = std::string(value);
    } else if (name == "dpi") {
        const auto dpi = PositiveInteger(value, kMaxThumbnailDpi);
        if (!dpi)
            return "--dpi needs a resolution from 1 to " + std::to_string(kMaxThumbnailDpi) +
                   " (got '" + std::string(value) + "')";
        options.Dpi = *dpi;
    } else if (name == "password") {
        options.Password = std::string(value);
    }
    return {};
}

TCliParseResult Failure(std::string error)
{
    TCliParseResult result;
    result.Error = std::move(error);
    return result;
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
    if (command == "split")
        options.Command = TCliCommand::Split;
    else if (command == "info")
        options.Command = TCliCommand::Info;
    else if (command == "thumbs")
        options.Command = TCliCommand::Thumbs;
    else
        return Failure("unknown command '" + std::string(command) + "'");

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
            return Failure("unknown option '" + std::string(arg) + "'");
        std::string_view name = arg.substr(2);
        std::optional<std::string_view> value;
        if (const size_t equals = name.find('='); equals != name.npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        const TOptionSpec* spec = FindOption(name);
        if (!spec || !Accepts(*spec, options.Command))
            return Failure("unknown option '--" + std::string(name) + "' for " +
                           std::string(CommandName(options.Command)));
        if (!value) {
            if (i + 1 >= args.size())
                return Failure("--" + std::string(name) + " needs a value");
            value = args[++i];
        }
        const bool isMode = name == "every" || name == "extract" || name == "remove";
        if (!seen.insert(isMode ? std::string_view("mode") : name).second)
            return Failure(isMode ? "choose one of --every, --extract and --remove"
                                  : "--" + std::string(name) + " given twice");
        if (std::string error = Apply(options, name, *value); !error.empty())
            return Failure(std::move(error));
    }

    if (positional.empty())
        return Failure("missing the source PDF file");
    if (positional.size() > 1)
        return Failure("one source PDF file only (got '" + std::string(positional[1]) + "' too)");
    options.SourceFile = std::string(positional[0]);
    if (options.Command == TCliCommand::Split && !seen.count("mode"))
        return Failure("split needs one of --every N, --extract LIST and --remove LIST");
    return result;
}

std::string CliUsageText()
{
    return "Usage:\n"
           "  folivex-cli split (--every N | --extract LIST | --remove LIST) [--pattern P]\n"
           "                    [--out DIR] [--password PW] SRC.pdf\n"
           "  folivex-cli info [--password PW] SRC.pdf\n"
           "  folivex-cli thumbs [--out DIR] [--dpi N] [--password PW] SRC.pdf\n"
           "  folivex-cli --help | --version\n"
           "\n"
           "split   --every N       every N pages into numbered files\n"
           "        --extract LIST  the listed pages (such as 1,3,5-9) into one file\n"
           "        --remove LIST   all pages but the listed ones into one file\n"
           "        --pattern P     output names, default {BaseName}_{000} (Report_001.pdf);\n"
           "                        {BaseName}_{PageId} gives unpadded numbers\n"
           "        --out DIR       output folder, default the source's folder\n"
           "info    prints what the file tells about itself\n"
           "thumbs  renders every page to a JPEG thumbnail (default 96 dpi)\n"
           "\n"
           "Without --password a protected file's password is asked for on the terminal.\n"
           "Exit status: 0 success, 1 failure, 2 usage error.\n";
}

} // namespace lumora
