#pragma once

// The command line of folivex-cli:
//   folivex-cli split (--every N | --extract LIST | --remove LIST | --bookmarks [LEVEL]
//                     | --before PAGES) [--pattern P] [--out DIR] [--overwrite]
//                     [--no-bookmarks] [--password-file F] SRC.pdf
//   folivex-cli info [--bookmarks] [--password-file F] SRC.pdf
//   folivex-cli thumbs [--out DIR] [--dpi N] [--jobs N] [--password-file F] SRC.pdf
//   folivex-cli render --page N [--dpi N] [--format jpeg|png|bmp] --out FILE [--password-file F]
//                      SRC.pdf
// A password is never taken from the command line: the process list shows it to every user.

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
    Render,
    Help,
    Version,
};

/// Exit codes of folivex-cli.
inline constexpr int kExitSuccess = 0;
/// The arguments are wrong (also: an unexpected internal error).
inline constexpr int kExitUsage = 1;
/// The source does not exist, cannot be read or is not a PDF file.
inline constexpr int kExitSourceUnreadable = 2;
/// No password was given, the one given is incorrect, or the encryption is unsupported.
inline constexpr int kExitPassword = 3;
/// The request names no page to write.
inline constexpr int kExitNothingToWrite = 4;
/// An output file could not be written (page rendering not being available included).
inline constexpr int kExitOutputFailed = 5;

inline constexpr std::string_view kDefaultNamePattern = "{BaseName}_{000}";
/// Deepest outline level split --bookmarks takes.
inline constexpr int32_t kMaxBookmarkLevel = 256;
/// The window's thumbnail resolution.
inline constexpr int32_t kDefaultThumbnailDpi = 96;
/// Highest resolution of a single page render.
inline constexpr int32_t kMaxRenderDpi = 2400;

/// Image format codes of TLumora::RenderPageToFile.
inline constexpr int32_t kRenderFormatBmp = 0;
inline constexpr int32_t kRenderFormatJpeg = 1;
inline constexpr int32_t kRenderFormatPng = 5;

/// The environment variable a protected file's password may come from.
inline constexpr const char* kPasswordVariable = "FOLIVEX_PASSWORD";

struct TCliOptions
{
    TCliCommand Command = TCliCommand::Help;
    TSplitMode Mode = TSplitMode::SplitEvery;
    /// --every N.
    int32_t PagesPerFile = 0;
    /// --extract LIST, --remove LIST or --before PAGES.
    std::string RangeText;
    /// --bookmarks [LEVEL] of split.
    int32_t BookmarkLevel = 1;
    /// Cleared by --no-bookmarks.
    bool KeepNavigation = true;
    /// --bookmarks of info.
    bool ShowBookmarks = false;
    std::string Pattern = std::string(kDefaultNamePattern);
    /// --overwrite: split replaces output files that exist already.
    bool Overwrite = false;
    /// --out: the output folder (split, thumbs; empty means the source's folder) or the image
    /// file (render).
    std::string Output;
    /// --password-file F.
    std::optional<std::string> PasswordFile;
    int32_t Dpi = kDefaultThumbnailDpi;
    /// --jobs N of thumbs: render threads; 0 means one per core.
    int32_t Jobs = 0;
    /// --page N of render.
    int32_t Page = 0;
    /// Image format of render: --format, else the --out file's extension, else JPEG.
    int32_t Format = kRenderFormatJpeg;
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

/// The usage text with examples and the exit codes.
std::string CliUsageText();

} // namespace lumora
