/*
 * Checks that appending one outline to another maps each point through the matrix (a, b, c, d, e,
 * f) and adds its commands after the existing ones.
 */
#include "LumoraGlyphOutline.h"

#include <gtest/gtest.h>

using namespace lumora;

TEST(GlyphOutline, AppendMapsEveryPointThroughTheMatrix)
{
    TGlyphOutline accent;
    accent.MoveTo(0, 0);
    accent.QuadTo(1, 2, 3, 4);
    accent.Close();

    TGlyphOutline glyph;
    glyph.MoveTo(10, 10);
    glyph.Append(accent, 2, 0, 0, 2, 100, 50); // scale 2, then shift

    // With x' = 2x + 100 and y' = 2y + 50, the accent's points (0,0), (1,2), (3,4) become
    // (100,50), (102,54), (106,58).
    const std::vector<double> expected{10, 10, 100, 50, 102, 54, 106, 58};
    EXPECT_EQ(glyph.Coordinates(), expected);
    ASSERT_EQ(glyph.Commands().size(), 4u);
    EXPECT_EQ(glyph.Commands()[2], TGlyphOutline::TCommand::Quad);
    EXPECT_EQ(glyph.Commands()[3], TGlyphOutline::TCommand::Close);
}
