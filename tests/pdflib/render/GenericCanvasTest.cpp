/*
 * Checks the generic drawing helpers. A shape records MoveTo, LineTo, CurveTo, QuadTo and
 * ClosePath commands in a buffer that grows as needed. PlayShape replays those commands through a
 * TPDFMatrix onto a TCallLog, whose Calls list holds each call as text. Matrices map in the
 * row-vector convention, so Multiply(a, b) applies a first. TPDFRaster keeps one colour integer
 * per pixel with red in the low byte, and its BMP output can be drawn back through TPDFPicasso.
 */
#include "CallLogCanvas.h"
#include "LumoraError.h"
#include "LumoraGenericCanvas.h"
#include "LumoraPicasso.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace lumora;

namespace {

using test::TCallLog;

TEST(GenericShape, KeepsEveryCommandPastTheFirstTwentyRecords)
{
    TPDFGenericShape shape;
    EXPECT_EQ(shape.Capacity(), 20);
    shape.MoveTo(0, 0);
    for (int i = 1; i < 20; ++i)
        shape.LineTo(i, i);
    // One MoveTo and 19 LineTo calls make 20 commands, and capacity is then expected to read 40.
    // The next 25 calls pass 40 as well, so commands 44 and 19 show that earlier records survive
    // each growth.
    EXPECT_EQ(shape.Capacity(), 40);
    for (int i = 20; i < 45; ++i)
        shape.LineTo(i, -i);
    ASSERT_EQ(shape.Count(), 45);
    EXPECT_EQ(shape.Commands()[44].Kind, TPDFShapeCommand::LineTo);
    EXPECT_EQ(shape.Commands()[44].Values[1], -44);
    EXPECT_EQ(shape.Commands()[19].Values[0], 19);
}

TEST(GenericShape, ReplaysEveryKindThroughTheMatrix)
{
    TPDFGenericShape shape;
    shape.MoveTo(1, 2);
    shape.LineTo(3, 4);
    shape.CurveTo(1, 0, 0, 1, 5, 5);
    shape.QuadTo(2, 2, 4, 0);
    shape.ClosePath();
    TCallLog log;
    // Scale 2 then shift (10, 20): MoveTo(1, 2) becomes (2·1 + 10, 2·2 + 20) = (12, 24), and every
    // control point goes through the same map.
    PlayShape(log, shape, TPDFMatrix{2, 0, 0, 2, 10, 20});
    const std::vector<std::string> expected = {"m 12 24", "l 16 28", "c 12 20 10 22 20 30",
                                               "q 14 24 18 20", "h"};
    EXPECT_EQ(log.Calls, expected);
}

TEST(GenericShape, ReplaysRotationAndShearInRowVectorConvention)
{
    TPDFGenericShape shape;
    shape.MoveTo(1, 0);
    shape.LineTo(0, 1);
    TCallLog log;
    // (x, y) -> (a x + c y + e, b x + d y + f)
    PlayShape(log, shape, TPDFMatrix{0, 1, -1, 0, 5, 7});
    // (1, 0) maps to (0 − 0 + 5, 1 + 0 + 7) = (5, 8) and (0, 1) to (−1 + 5, 0 + 7) = (4, 7), which
    // pins b and c to the roles in the comment above.
    const std::vector<std::string> expected = {"m 5 8", "l 4 7"};
    EXPECT_EQ(log.Calls, expected);
}

struct TQuadCase
{
    double X0, Y0, Qx, Qy, X2, Y2;
    TCubicControls Expected;
};

TEST(QuadToCubic, GivesTheCubicOfTheSameCurve)
{
    // Every expected pair fits C1 = P0 + 2/3 (Q − P0) and C2 = P2 + 2/3 (Q − P2). In the first
    // case, (0, 0) + 2/3 (3, 3) = (2, 2) and (6, 0) + 2/3 (−3, 3) = (4, 2).
    const TQuadCase cases[] = {
        {0, 0, 3, 3, 6, 0, {2, 2, 4, 2}},
        {0, 0, 0, 0, 0, 0, {0, 0, 0, 0}},
        {10, 10, 10, 40, 40, 40, {10, 30, 20, 40}},
        {-3, 6, 0, 0, 3, 6, {-1, 2, 1, 2}},
    };
    for (const TQuadCase& c : cases) {
        const TCubicControls r = QuadToCubic(c.X0, c.Y0, c.Qx, c.Qy, c.X2, c.Y2);
        EXPECT_DOUBLE_EQ(r.X1, c.Expected.X1);
        EXPECT_DOUBLE_EQ(r.Y1, c.Expected.Y1);
        EXPECT_DOUBLE_EQ(r.X2, c.Expected.X2);
        EXPECT_DOUBLE_EQ(r.Y2, c.Expected.Y2);
    }
}

TEST(Matrix, MultiplyAppliesTheLeftMatrixFirst)
{
    const TPDFMatrix scale{2, 0, 0, 3, 0, 0};
    const TPDFMatrix shift{1, 0, 0, 1, 10, 20};
    double x = 1, y = 1;
    // (1, 1) is scaled to (2, 3) and then shifted to (12, 23). In the other order it is shifted to
    // (11, 21) and then scaled to (22, 63).
    TPDFMatrix::Multiply(scale, shift).Transform(x, y);
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 23);
    x = 1, y = 1;
    TPDFMatrix::Multiply(shift, scale).Transform(x, y);
    EXPECT_EQ(x, 22);
    EXPECT_EQ(y, 63);
}

TEST(Raster, KeepsColourIntegersWithRedInTheLowByte)
{
    TPDFRaster raster(3, 2, 0x00FF00);
    raster.SetPixel(2, 1, 0x332211);
    // (5, 5) lies outside the 3 x 2 raster, so the set is expected to have no effect and the read
    // at (3, 0) to give 0.
    raster.SetPixel(5, 5, 0);
    EXPECT_EQ(raster.Pixel(0, 0), 0x00FF00u);
    EXPECT_EQ(raster.Pixel(2, 1), 0x332211u);
    EXPECT_EQ(raster.Pixel(3, 0), 0u);
    // 24-bit form: rows top first, blue, green, red.
    const std::vector<uint8_t> bgr = raster.ToBgr24();
    // 3 x 2 pixels at 3 bytes each with no row padding give 18 bytes. Pixel (2, 1) starts at (1·3
    // + 2)·3 = 15, so 0x332211 appears as 0x33, 0x22, 0x11.
    ASSERT_EQ(bgr.size(), 18u);
    EXPECT_EQ(bgr[0], 0x00);
    EXPECT_EQ(bgr[1], 0xFF);
    EXPECT_EQ(bgr[2], 0x00);
    EXPECT_EQ(bgr[15], 0x33);
    EXPECT_EQ(bgr[16], 0x22);
    EXPECT_EQ(bgr[17], 0x11);
}

TEST(Raster, RefusesSizesBeyondTheLimits)
{
    EXPECT_THROW(TPDFRaster(-1, 10), ELumoraError);
    EXPECT_THROW(TPDFRaster(40000, 1), ELumoraError);
    EXPECT_THROW(TPDFRaster(30000, 30000), ELumoraError);
    EXPECT_NO_THROW(TPDFRaster(0, 0));
}

TEST(Raster, BmpFileReadsBackWithTheSamePixels)
{
    // Odd width exercises the row padding; asymmetric content catches flipped rows.
    TPDFRaster raster(5, 3, 0xFFFFFF);
    raster.SetPixel(0, 0, 0x0000FF);
    raster.SetPixel(4, 0, 0x00FF00);
    raster.SetPixel(0, 2, 0xFF0000);
    raster.SetPixel(3, 1, 0x123456);
    const TBytes bmp = raster.SaveToBmp();
    // 54 header bytes plus 3 rows of 5·3 = 15 bytes, each padded to 16. Byte 28 is the bit-count
    // field of the BMP info header.
    ASSERT_GE(bmp.size(), 54u + 3 * 16);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(uint8_t(bmp[28]), 24); // bits per pixel

    TPDFRaster copy(5, 3, 0);
    TPDFPicasso target;
    target.AttachCanvas(copy, TGDIPlusSettings{});
    // The saved BMP is drawn back into a zero-filled raster of the same 5 x 3 size, and after
    // Flush every pixel must equal the source.
    ASSERT_TRUE(target.DrawEncodedImageRect(bmp, false, 0, 0, 5, 3));
    target.Flush();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(copy.Pixel(x, y), raster.Pixel(x, y)) << x << "," << y;
}

} // namespace
