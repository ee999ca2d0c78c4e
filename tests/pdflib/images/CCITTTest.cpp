// CCITT fax decoding. The ccitt_*.bin fixtures are the strip data of one 203 x 57 bilevel
// image (ImageMagick plasma, thresholded) compressed by libtiff's tiffcp with -c g3, g3:2d,
// g3:2d:fill and g4; ccitt_raw.bin is the same image uncompressed (-c none). Small cases are
// built here from code words of ITU-T T.4 written out as bit strings.

#include "BitText.h"
#include "LumoraCCITT.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace lumora {
namespace {

std::string ReadFixture(const char* name)
{
    std::ifstream in(std::string("../../fixtures/images/") + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// Packs a string of '0' and '1' (other characters ignored) into bytes, zero-padded.
std::string Bits(const std::string& text)
{
    return test::PackBitText(text);
}

struct TLibTiffCase
{
    const char* Name;
    const char* File;
    int K;
};

class CCITTLibTiffTest : public ::testing::TestWithParam<TLibTiffCase>
{
};

TEST_P(CCITTLibTiffTest, DecodesToTheEncodersInput)
{
    const std::string data = ReadFixture(GetParam().File);
    const std::string raw = ReadFixture("ccitt_raw.bin");
    ASSERT_FALSE(data.empty());
    ASSERT_EQ(raw.size(), 26u * 57u);
    TLmrCCITTDecoder decoder(203, false, false, 1, 57);
    std::vector<uint8_t> out;
    const int k = GetParam().K;
    const bool ok = k < 0    ? decoder.DecodeGroup4(out, data)
                    : k == 0 ? decoder.DecodeGroup3OneD(out, data)
                             : decoder.DecodeGroup3TwoD(out, data);
    ASSERT_TRUE(ok) << decoder.ErrorText();
    EXPECT_EQ(decoder.RowsDecoded(), 57);
    ASSERT_EQ(out.size(), raw.size());
    // libtiff codes 0 bits as white runs; the decoder sets 1 bits for black runs.
    int differences = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const uint8_t mask = (i % 26 == 25) ? 0xE0 : 0xFF; // 203 = 25 * 8 + 3
        if ((out[i] & mask) != (uint8_t(raw[i]) & mask))
            ++differences;
    }
    EXPECT_EQ(differences, 0);
}

INSTANTIATE_TEST_SUITE_P(Tiffcp, CCITTLibTiffTest,
                         ::testing::Values(TLibTiffCase{"G3OneD", "ccitt_g3_1d.bin", 0},
                                           TLibTiffCase{"G3TwoD", "ccitt_g3_2d.bin", 1},
                                           TLibTiffCase{"G3TwoDFill", "ccitt_g3_2d_fill.bin", 1},
                                           TLibTiffCase{"G4", "ccitt_g4.bin", -1}),
                         [](const auto& info) { return std::string(info.param.Name); });

// An 8-pixel row: white 3, black 2, white 3 (codes 1000, 11, 1000).
const std::string kRow = "1000 11 1000";
const std::string kEol = "000000000001";

TEST(CCITTTest, OneDimensionalWithAndWithoutEolsAgree)
{
    std::vector<uint8_t> with, without;
    TLmrCCITTDecoder a(8, false, false, 1, 2);
    ASSERT_TRUE(a.DecodeGroup3OneD(with, Bits(kEol + kRow + kEol + kRow)));
    TLmrCCITTDecoder b(8, false, false, 1, 2);
    ASSERT_TRUE(b.DecodeGroup3OneD(without, Bits(kRow + kRow)));
    EXPECT_EQ(with, (std::vector<uint8_t>{0x18, 0x18}));
    EXPECT_EQ(with, without);
}

TEST(CCITTTest, EncodedByteAlignPadsRows)
{
    const std::string aligned = Bits(kRow + "000000" + kRow);
    std::vector<uint8_t> out;
    TLmrCCITTDecoder a(8, false, true, 1, 2);
    ASSERT_TRUE(a.DecodeGroup3OneD(out, aligned));
    EXPECT_EQ(out, (std::vector<uint8_t>{0x18, 0x18}));
    TLmrCCITTDecoder b(8, false, false, 1, 2);
    b.DecodeGroup3OneD(out, aligned);
    EXPECT_NE(out, (std::vector<uint8_t>{0x18, 0x18}));
}

TEST(CCITTTest, GroupFourEarlyEndLeavesRowsWhite)
{
    // Row 1: horizontal (001), white 3, black 2, then V0 for the rest... simpler: one
    // horizontal pair and a vertical V0 closing the row against the white reference.
    const std::string row = "001 1000 11 1";
    std::vector<uint8_t> out;
    TLmrCCITTDecoder decoder(8, false, false, 1, 3);
    decoder.DecodeGroup4(out, Bits(row));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], 0x18);
    EXPECT_EQ(out[2], 0x00);
}

TEST(CCITTTest, GroupFourRunLongerThanWidthIsCut)
{
    // Horizontal: white 0 (00110101), black 12 (0000111) on an 8-pixel row.
    std::vector<uint8_t> out;
    TLmrCCITTDecoder decoder(8, false, false, 1, 1);
    decoder.DecodeGroup4(out, Bits("001 00110101 0000111"));
    EXPECT_EQ(out, (std::vector<uint8_t>{0xFF}));
}

TEST(CCITTTest, TwoDimensionalFirstRowFails)
{
    std::vector<uint8_t> out;
    TLmrCCITTDecoder decoder(8, false, false, 1, 1);
    EXPECT_FALSE(decoder.DecodeGroup3TwoD(out, Bits(kEol + "0" + "1")));
    EXPECT_EQ(decoder.ErrorText(), "First scanline must be 1D encoded.");
}

TEST(CCITTTest, MixedDecodingSkipsGarbageBeforeTheFirstEol)
{
    std::vector<uint8_t> out;
    TLmrCCITTDecoder decoder(8, false, false, 1, 2);
    // Garbage, EOL + 1 (one-dimensional row), EOL + 0 (two-dimensional row: V0 V0 V0 V0 copies
    // the reference row).
    ASSERT_TRUE(
        decoder.DecodeGroup3TwoD(out, Bits("1011 0110" + kEol + "1" + kRow + kEol + "0" + "1 1 1")))
        << decoder.ErrorText();
    EXPECT_EQ(out, (std::vector<uint8_t>{0x18, 0x18}));
}

TEST(CCITTTest, InvalidCodesAndBitOrder)
{
    std::vector<uint8_t> out;
    TLmrCCITTDecoder invalid(8, false, false, 1, 1);
    EXPECT_FALSE(invalid.DecodeGroup3OneD(out, Bits("00000000 1000")));
    TLmrCCITTDecoder order(8, false, false, 3, 1);
    EXPECT_FALSE(order.DecodeGroup4(out, Bits(kRow)));
    EXPECT_EQ(order.ErrorText(), "tag must be either 1 or 2.");
    TLmrCCITTDecoder extension(8, false, false, 1, 1);
    EXPECT_FALSE(extension.DecodeGroup4(out, Bits("0000001 111")));
    EXPECT_EQ(extension.ErrorText(),
              "Invalid code encountered while decoding 2D group 4 compressed data.");
}

} // namespace
} // namespace lumora
