#include "WindowRules.h"

#include "LumoraExtra.h"
#include "LumoraUtils.h"

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {

struct TZoneRule
{
    // The rectangle as fractions of the window: each bound is base + size factor * extent, so
    // "W - 3" is {-3, 1}. Right and bottom bounds are excluded.
    int Left, LeftOfWidth, Top, TopOfHeight, Right, RightOfWidth, Bottom, BottomOfHeight;
    TBorderZone Zone;
};

constexpr int kB = kBorderZoneWidth;

// The window system's hit codes for the edges and corners (top-left 13 ... bottom 15), in the
// order the zones are tested: corners first, so that they win over the edges they touch.
constexpr TZoneRule kZoneRules[] = {
    {0, 0, 0, 0, kB, 0, kB, 0, {13, kEdgeLeft | kEdgeTop, TZoneCursor::NorthWestSouthEast}},
    {-kB, 1, -kB, 1, 0, 1, 0, 1, {17, kEdgeRight | kEdgeBottom, TZoneCursor::NorthWestSouthEast}},
    {-kB, 1, 0, 0, 0, 1, kB, 0, {14, kEdgeRight | kEdgeTop, TZoneCursor::NorthEastSouthWest}},
    {0, 0, -kB, 1, kB, 0, 0, 1, {16, kEdgeLeft | kEdgeBottom, TZoneCursor::NorthEastSouthWest}},
    {kB, 0, 0, 0, -kB, 1, kB, 0, {12, kEdgeTop, TZoneCursor::NorthSouth}},
    {0, 0, kB, 0, kB, 0, -kB, 1, {10, kEdgeLeft, TZoneCursor::WestEast}},
    {-kB, 1, kB, 0, 0, 1, -kB, 1, {11, kEdgeRight, TZoneCursor::WestEast}},
    {kB, 0, -kB, 1, -kB, 1, 0, 1, {15, kEdgeBottom, TZoneCursor::NorthSouth}},
};

} // namespace

TBorderZone BorderZoneAt(int x, int y, int width, int height)
{
    for (const TZoneRule& rule : kZoneRules) {
        const int left = rule.Left + rule.LeftOfWidth * width;
        const int top = rule.Top + rule.TopOfHeight * height;
        const int right = rule.Right + rule.RightOfWidth * width;
        const int bottom = rule.Bottom + rule.BottomOfHeight * height;
        if (x >= left && x < right && y >= top && y < bottom)
            return rule.Zone;
    }
    return {};
}

TTileSize ZoomedTileSize(int position, int maximum)
{
    if (maximum <= 0)
        return {};
    const double f = double(std::clamp(position, 0, maximum)) / double(maximum);
    // nearbyint rounds half to even in the default rounding mode.
    return {static_cast<int>(std::nearbyint((f * 2 + 1) * kThumbnailWidth)),
            static_cast<int>(std::nearbyint((f * 2 + 1) * kThumbnailHeight))};
}

std::string PageCountText(int32_t pageCount)
{
    return (pageCount > 1 ? "Total Pages:" : "Total Page:") + std::to_string(pageCount);
}

std::string ThumbnailProgressText(int32_t position, int32_t count)
{
    return "Generating thumbnails " + std::to_string(int64_t(position) + 1) + "/" +
           std::to_string(count);
}

std::string SelectionRangeText(std::vector<int> positions)
{
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    std::string text;
    for (const int position : positions) {
        if (position < 0)
            continue;
        if (!text.empty())
            text += ',';
        text += std::to_string(int64_t(position) + 1);
    }
    return text;
}

std::string PasswordPromptText(const std::filesystem::path& file)
{
    return "The file '" + file.filename().string() + "' is protected.\nPassword:";
}

bool IsPdfFileName(const std::filesystem::path& path)
{
    const std::string extension = path.extension().string();
    if (extension.size() != 4)
        return false;
    std::string lower;
    for (const char c : extension)
        lower += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return lower == ".pdf";
}

bool IsRangeKeyAllowed(char16_t c)
{
    // Control characters come from editing keys and shortcuts (backspace, Ctrl+V, Ctrl+A), which
    // must keep working; only printable characters are filtered.
    if (c < 0x20 || c == 0x7f)
        return true;
    return (c >= u'0' && c <= u'9') || c == u',' || c == u'-';
}

std::filesystem::path ThumbnailFileName(const std::filesystem::path& sourceFile, int32_t position)
{
    return std::filesystem::path(sourceFile.stem().string() + "_" +
                                 std::to_string(int64_t(position) + 1) + ".jpg");
}

std::filesystem::path ThumbnailFolder(const std::filesystem::path& tempFolder,
                                      const std::filesystem::path& sourceFile)
{
    return tempFolder / sourceFile.stem();
}

std::filesystem::path TextToPath(const TText& text)
{
    return std::filesystem::path(FileNameBytes(text));
}

TText PathToText(const std::filesystem::path& path)
{
    return FileNameToText(path.string());
}

} // namespace lumora
