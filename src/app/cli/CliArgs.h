#pragma once

// The command line of folivex-cli:
//   folivex-cli split (--every N | --extract LIST | --remove LIST) [--pattern P] [--out DIR]
//                     [--password PW] SRC.pdf
//   folivex-cli info [--password PW] SRC.pdf
//   folivex-cli thumbs [--out DIR] [--dpi N] [--password PW] SRC.pdf

#include "LumoraUtils.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumora {

enum class TCliCommand
{
    Split,
    Info,
    Thumbs,
    Help,
    Version,
};

/// Exit codes of folivex-cli.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

inline constexpr std::string_view kDefaultNamePattern = "{BaseName}_{000}";
inline constexpr int32_t kDefaultThumbnailDpi = 96;

struct TCliOptions
{
    TCliCommand Command = TCliCommand::Help;
    TSplitMode Mode = TSplitMode::SplitEvery;
    /// --every N.
    int32_t PagesPerFile = 0;
    /// --extract LIST or --remove LIST.
    std::string RangeText;
    std::string Pattern = std::string(kDefaultNamePattern);
    /// --out DIR; empty means the source's folder.
    std::string OutputFolder;
    std::optional<std::string> Password;
    int32_t Dpi = kDefaultThumbnailDpi;
    std::string SourceFile;
};

struct TCliParseResult
{
    /// Empty when the arguments are valid.
    std::string Error;
    TCliOptions Options;

    bool Ok() const { return Error.empty(); }
};

/// Parses the arguments after the program name. Options take their value as the next argument
/// or after "=" ("--every=3"); "--" ends the options.
TCliParseResult ParseCliArgs(std::span<const std::string_view> args);

/// The usage text.
std::string CliUsageText();

} // namespace lumora
