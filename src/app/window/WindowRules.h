#pragma once

// The window's rules that need no widgets: border zones, thumbnail names and sizes, the texts
// the window composes. Kept apart from the widgets so that they can be checked on their own.

#include "LumoraTypes.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

/// Width in pixels of the resizing border around the borderless window.
inline constexpr int kBorderZoneWidth = 3;

/// Thumbnail tile size at zoom position 0; the track bar scales it up to three times.
inline constexpr int kThumbnailWidth = 100;
inline constexpr int kThumbnailHeight = 120;

/// Resolution the worker renders thumbnails at.
inline constexpr int32_t kThumbnailDpi = 96;

/// Edges a border zone resizes, as bits.
enum TZoneEdge : unsigned
{
    kEdgeNone = 0,
    kEdgeLeft = 1,
    kEdgeTop = 2,
    kEdgeRight = 4,
    kEdgeBottom = 8,
};

/// The cursor a border zone shows.
enum class TZoneCursor
{
    Default,
    NorthWestSouthEast,
    NorthEastSouthWest,
    NorthSouth,
    WestEast,
};

/// One border zone: the hit code a window system would answer for it, the edges it resizes and
/// its cursor. Outside every zone the hit code is 2 (caption) and no edge is set.
struct TBorderZone
{
    int HitCode = 2;
    unsigned Edges = kEdgeNone;
    TZoneCursor Cursor = TZoneCursor::Default;
};

/// The border zone under the point (x, y) of a window of `width` by `height` pixels. Zones are
/// kBorderZoneWidth wide and tested corners first, so a corner wins over the edges it touches.
TBorderZone BorderZoneAt(int x, int y, int width, int height);

/// Thumbnail tile size for a zoom track bar at `position` of 0..`maximum`: from 100 x 120 at 0 up
/// to 300 x 360 at the maximum, rounded to the nearest pixel.
struct TTileSize
{
    int Width = kThumbnailWidth;
    int Height = kThumbnailHeight;
};
TTileSize ZoomedTileSize(int position, int maximum);

/// The page-count label: "Total Pages:<n>" for more than one page, else "Total Page:<n>".
std::string PageCountText(int32_t pageCount);

/// The text of the thumbnail progress label: "Generating thumbnails <position + 1>/<count>".
std::string ThumbnailProgressText(int32_t position, int32_t count);

/// The page list of the selected thumbnails: their 0-based positions, each plus one, ascending
/// and without repeats, joined with ",".
std::string SelectionRangeText(std::vector<int> positions);

/// The password box's prompt for `file`: its name (without folder), then "Password:".
std::string PasswordPromptText(const std::filesystem::path& file);

/// True when `path` names a file with the extension ".pdf" in any case.
bool IsPdfFileName(const std::filesystem::path& path);

/// True when a character typed into a range edit may stay: the digits, "," and "-", backspace
/// and the other control characters that editing keys and shortcuts produce.
bool IsRangeKeyAllowed(char16_t c);

/// The file name of the thumbnail at 0-based `position` of `sourceFile`: its name without folder
/// and with the extension replaced by "_<position + 1>.jpg" ("Report.pdf", 0 gives "Report_1.jpg").
std::filesystem::path ThumbnailFileName(const std::filesystem::path& sourceFile, int32_t position);

/// The folder of the thumbnails of `sourceFile` inside `tempFolder`: the file's name without
/// folder and extension ("my.report.pdf" gives "my.report").
std::filesystem::path ThumbnailFolder(const std::filesystem::path& tempFolder,
                                      const std::filesystem::path& sourceFile);

/// A path as text (FileNameToText) as a file-system path: the bytes it came from.
std::filesystem::path TextToPath(const TText& text);

/// A file-system path as text; bytes that are not UTF-8 survive (FileNameToText).
TText PathToText(const std::filesystem::path& path);

} // namespace lumora
