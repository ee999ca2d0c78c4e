/*
 * Tests the pure window rules: where a point falls on a window's border, the tile size chosen from
 * a track bar, the page count, progress and selection texts, thumbnail file and folder names, and
 * which dropped file names count as PDFs. Each test runs a table of cases through one function,
 * and SCOPED_TRACE or a streamed message names the failing case.
 */
#include "WindowRules.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

// One probe point, with the hit code, edge bits and cursor that BorderZoneAt must report for it.
struct TZoneCase
{
    int X, Y;
    int HitCode;
    unsigned Edges;
    TZoneCursor Cursor;
};

// A 701 x 505 window: every zone, the cells where zones meet, and points just outside them.
TEST(BorderZoneTest, ZonesOfTheBorderOfA701By505Window)
{
    constexpr int W = 701, H = 505;
    // The zone is three cells deep: x = 0..2 is on the left edge and x = 3 is not. On the right, W
    // - 3 = 698 is still in the corner but W - 4 = 697 is not, so (697, 2) is top only. Points
    // just past either side give hit code 2 with no edges.
    const TZoneCase cases[] = {
        {0, 0, 13, kEdgeLeft | kEdgeTop, TZoneCursor::NorthWestSouthEast},
        {2, 2, 13, kEdgeLeft | kEdgeTop, TZoneCursor::NorthWestSouthEast},
        {W - 1, H - 1, 17, kEdgeRight | kEdgeBottom, TZoneCursor::NorthWestSouthEast},
        {W - 3, H - 3, 17, kEdgeRight | kEdgeBottom, TZoneCursor::NorthWestSouthEast},
        {W - 1, 0, 14, kEdgeRight | kEdgeTop, TZoneCursor::NorthEastSouthWest},
        {0, H - 1, 16, kEdgeLeft | kEdgeBottom, TZoneCursor::NorthEastSouthWest},
        {3, 0, 12, kEdgeTop, TZoneCursor::NorthSouth},
        {W - 4, 2, 12, kEdgeTop, TZoneCursor::NorthSouth},
        {0, 3, 10, kEdgeLeft, TZoneCursor::WestEast},
        {2, H - 4, 10, kEdgeLeft, TZoneCursor::WestEast},
        {W - 1, 3, 11, kEdgeRight, TZoneCursor::WestEast},
        {300, H - 1, 15, kEdgeBottom, TZoneCursor::NorthSouth},
        // Inside, and beyond the window: no zone.
        {3, 3, 2, kEdgeNone, TZoneCursor::Default},
        {350, 250, 2, kEdgeNone, TZoneCursor::Default},
        {W - 4, H - 4, 2, kEdgeNone, TZoneCursor::Default},
        {W, 100, 2, kEdgeNone, TZoneCursor::Default},
        {-1, 100, 2, kEdgeNone, TZoneCursor::Default},
    };
    for (const TZoneCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "at " << c.X << "," << c.Y);
        // The window size is passed on each call, so the same point can change zone when the
        // window is resized.
        const TBorderZone zone = BorderZoneAt(c.X, c.Y, W, H);
        EXPECT_EQ(zone.HitCode, c.HitCode);
        EXPECT_EQ(zone.Edges, c.Edges);
        EXPECT_EQ(zone.Cursor, c.Cursor);
    }
}

TEST(ZoomTest, TileSizeFollowsTheTrackBar)
{
    struct Case
    {
        int Position, Maximum, Width, Height;
    };
    // The width runs from 100 to 300 and the height from 120 to 360 in proportion to Position /
    // Maximum, and fractions are dropped. For 33/100 the width is 100 + 66 = 166 and the height is
    // 120 + 79.2, which gives 199. A position of 150 clamps to the top, -5 clamps to the bottom,
    // and a zero maximum gives the smallest size.
    const Case cases[] = {
        {0, 100, 100, 120},   {50, 100, 200, 240}, {100, 100, 300, 360},
        {25, 100, 150, 180},  {1, 100, 102, 122},  {33, 100, 166, 199},
        {150, 100, 300, 360}, {-5, 100, 100, 120}, {0, 0, 100, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Position);
        const TTileSize size = ZoomedTileSize(c.Position, c.Maximum);
        EXPECT_EQ(size.Width, c.Width);
        EXPECT_EQ(size.Height, c.Height);
    }
}

TEST(WindowTextTest, PageCountAndProgressLabels)
{
    // The singular label is kept for 0 as well as 1; only 2 and more take "Pages".
    EXPECT_EQ(PageCountText(0), "Total Page:0");
    EXPECT_EQ(PageCountText(1), "Total Page:1");
    EXPECT_EQ(PageCountText(2), "Total Pages:2");
    // The first argument is a zero-based index shown one-based: index 9 of 10 reads "10/10".
    EXPECT_EQ(ThumbnailProgressText(0, 10), "Generating thumbnails 1/10");
    EXPECT_EQ(ThumbnailProgressText(9, 10), "Generating thumbnails 10/10");
}

TEST(WindowTextTest, SelectionGivesAscendingPageNumbers)
{
    // Indices are sorted, duplicates are dropped and each is shown one-based: {2, 2, 1} gives
    // "2,3", and an empty selection gives an empty string.
    EXPECT_EQ(SelectionRangeText({}), "");
    EXPECT_EQ(SelectionRangeText({0}), "1");
    EXPECT_EQ(SelectionRangeText({5, 0, 2}), "1,3,6");
    EXPECT_EQ(SelectionRangeText({2, 2, 1}), "2,3");
}

TEST(ThumbnailNameTest, NamesAndFoldersFollowTheSourceFile)
{
    struct Case
    {
        const char* Source;
        int Position;
        const char* File;
        const char* Folder;
    };
    // Only the last extension is removed, whatever its case: "my.report.pdf" keeps "my.report".
    // The zero-based position becomes a one-based suffix, and the folder is the temp folder joined
    // with that stem.
    const Case cases[] = {
        {"/docs/Report.pdf", 0, "Report_1.jpg", "/tmp/Temp/Report"},
        {"/docs/Report.pdf", 2, "Report_3.jpg", "/tmp/Temp/Report"},
        {"/docs/my.report.pdf", 0, "my.report_1.jpg", "/tmp/Temp/my.report"},
        {"Scan.PDF", 41, "Scan_42.jpg", "/tmp/Temp/Scan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Source);
        EXPECT_EQ(ThumbnailFileName(c.Source, c.Position).string(), c.File);
        EXPECT_EQ(ThumbnailFolder("/tmp/Temp", c.Source).string(), c.Folder);
    }
}

TEST(DropTest, OnlyPdfExtensionsInAnyCaseCount)
{
    struct Case
    {
        const char* Path;
        bool Pdf;
    };
    // The check is case-insensitive and looks at the last extension only. A name that is just
    // ".pdf", a bare "pdf", "pdfx" and "pd" are all rejected.
    const Case cases[] = {
        {"/a/b.pdf", true},  {"/a/b.PDF", true}, {"/a/b.Pdf", true},
        {"/a/b.txt", false}, {"/a/pdf", false},  {"/a/b.pdfx", false},
        {"/a/.pdf", false},  {"/a/b.pd", false}, {"/a/x.tar.pdf", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPdfFileName(c.Path), c.Pdf) << c.Path;
}

} // namespace
} // namespace lumora
