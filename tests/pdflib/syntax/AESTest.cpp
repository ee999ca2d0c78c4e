#include "LumoraAES.h"
#include "LumoraError.h"

#include <gtest/gtest.h>
#include <string>

namespace lumora {
namespace {

TBytes Hex(std::string_view hex)
{
    TBytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

std::string ToHex(std::string_view bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// FIPS-197 Appendix C: one block under 128-, 192- and 256-bit keys.
struct BlockCase
{
    const char* name;
    const char* key;
    const char* cipher;
};

const BlockCase kBlockCases[] = {
    {"C1_AES128", "000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"C2_AES192", "000102030405060708090a0b0c0d0e0f1011121314151617",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"C3_AES256", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "8ea2b7ca516745bfeafc49904b496089"},
};

class AESBlockTest : public ::testing::TestWithParam<BlockCase>
{
};

TEST_P(AESBlockTest, EncryptsAndDecryptsTheStandardBlock)
{
    const BlockCase& c = GetParam();
    const TLumoraAES aes(Hex(c.key));
    TBytes block = Hex("00112233445566778899aabbccddeeff");
    aes.EncryptBlock(reinterpret_cast<uint8_t*>(block.data()));
    EXPECT_EQ(ToHex(block), c.cipher);
    aes.DecryptBlock(reinterpret_cast<uint8_t*>(block.data()));
    EXPECT_EQ(ToHex(block), "00112233445566778899aabbccddeeff");
}

INSTANTIATE_TEST_SUITE_P(Fips197, AESBlockTest, ::testing::ValuesIn(kBlockCases),
                         [](const auto& info) { return std::string(info.param.name); });

// SP 800-38A F.2.1 and F.2.2 (CBC-AES128), four blocks.
const char* const kCbcKey = "2b7e151628aed2a6abf7158809cf4f3c";
const char* const kCbcIV = "000102030405060708090a0b0c0d0e0f";
const char* const kCbcPlain = "6bc1bee22e409f96e93d7e117393172a"
                              "ae2d8a571e03ac9c9eb76fac45af8e51"
                              "30c81c46a35ce411e5fbc1191a0a52ef"
                              "f69f2445df4f9b17ad2b417be66c3710";
const char* const kCbcCipher = "7649abac8119b246cee98e9b12e9197d"
                               "5086cb9b507219ee95db113a917678b2"
                               "73bed6b8e3c1743b7116e69e22229516"
                               "3ff1caa1681fac09120eca307586e1a7";

// SP 800-38A F.2.5 and F.2.6 (CBC-AES256), same IV and plaintext.
const char* const kCbc256Key = "603deb1015ca71be2b73aef0857d7781"
                               "1f352c073b6108d72d9810a30914dff4";
const char* const kCbc256Cipher = "f58c4c04d6e5f1ba779eabfb5f7bfbd6"
                                  "9cfc4e967edb808d679f777bc6702c7d"
                                  "39f23369a9d9bacfa530e26304231461"
                                  "b2eb05e2c39be9fcda6c19078c6a9d1b";

struct CbcCase
{
    const char* name;
    const char* key;
    const char* cipher;
};

const CbcCase kCbcCases[] = {
    {"AES128", kCbcKey, kCbcCipher},
    {"AES256", kCbc256Key, kCbc256Cipher},
};

class AESCBCVectorTest : public ::testing::TestWithParam<CbcCase>
{
};

TEST_P(AESCBCVectorTest, MatchesSP80038AVectors)
{
    const TLumoraAES aes(Hex(GetParam().key));
    EXPECT_EQ(ToHex(aes.EncryptCBC(Hex(kCbcIV), Hex(kCbcPlain))), GetParam().cipher);
    EXPECT_EQ(ToHex(aes.DecryptCBC(Hex(kCbcIV), Hex(GetParam().cipher))), kCbcPlain);
}

// The PDF framing: IV first, then the ciphertext and one block of padding for whole blocks.
TEST_P(AESCBCVectorTest, PdfFramingDecryptsTheVector)
{
    const TBytes key = Hex(GetParam().key);
    const TBytes framed = AESEncryptCBCWithIV(key, Hex(kCbcIV), Hex(kCbcPlain));
    ASSERT_EQ(framed.size(), 16u + 64u + 16u);
    EXPECT_EQ(ToHex(framed.substr(16, 64)), GetParam().cipher);
    EXPECT_EQ(ToHex(AESDecryptCBC(key, framed)), kCbcPlain);
}

INSTANTIATE_TEST_SUITE_P(Sp80038A, AESCBCVectorTest, ::testing::ValuesIn(kCbcCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AESCBCTest, PdfEncryptionIsIVThenPaddedCiphertext)
{
    // Unpadded SP 800-38A plaintext is a whole number of blocks, so PKCS#5 adds a full block of
    // sixteen 0x10 bytes after the standard ciphertext.
    const TBytes out = AESEncryptCBCWithIV(Hex(kCbcKey), Hex(kCbcIV), Hex(kCbcPlain));
    ASSERT_EQ(out.size(), 16u + 64u + 16u);
    EXPECT_EQ(ToHex(out.substr(0, 16)), kCbcIV);
    EXPECT_EQ(ToHex(out.substr(16, 64)), kCbcCipher);
    const TLumoraAES128 aes(Hex(kCbcKey));
    EXPECT_EQ(aes.DecryptCBC(out.substr(64, 16), out.substr(80)), TBytes(16, '\x10'));
    EXPECT_EQ(ToHex(AESDecryptCBC(Hex(kCbcKey), out)), kCbcPlain);
}

TEST(AESCBCTest, RoundTripsEveryLengthAroundBlockEdges)
{
    const TBytes key = Hex(kCbcKey);
    for (size_t length : {0, 1, 15, 16, 17, 31, 32, 33, 100}) {
        const TBytes plain(length, 'x');
        const TBytes first = AESEncryptCBC(key, plain);
        const TBytes second = AESEncryptCBC(key, plain);
        EXPECT_EQ(first.size(), 16 + (length / 16 + 1) * 16) << length;
        EXPECT_NE(first.substr(0, 16), second.substr(0, 16)) << "IV must be fresh each time";
        EXPECT_EQ(AESDecryptCBC(key, first), plain) << length;
        EXPECT_EQ(AESDecryptCBC(key, second), plain) << length;
    }
}

// Malformed ciphertext: the output holds only decrypted bytes and nothing is read past the end.
struct MalformedCase
{
    const char* name;
    TBytes data;
    TBytes expected;
};

class AESMalformedTest : public ::testing::TestWithParam<MalformedCase>
{
};

TEST_P(AESMalformedTest, DecryptsOnlyWholeBlocks)
{
    EXPECT_EQ(ToHex(AESDecryptCBC(Hex(kCbcKey), GetParam().data)), ToHex(GetParam().expected));
}

TBytes EncryptRaw(const TBytes& plain)
{
    return Hex(kCbcIV) + TLumoraAES128(Hex(kCbcKey)).EncryptCBC(Hex(kCbcIV), plain);
}

const TBytes kBlockEnding3 = TBytes("0123456789ab") + TBytes(4, '\x03');
const TBytes kBlockEnding0 = TBytes("0123456789abcde") + TBytes(1, '\0');
const TBytes kBlockEndingFF = TBytes("0123456789abcde") + TBytes(1, '\xFF');
const TBytes kBlockEnding20 = TBytes("0123456789abcde") + TBytes(1, '\x14');

INSTANTIATE_TEST_SUITE_P(
    Edges, AESMalformedTest,
    ::testing::Values(
        MalformedCase{"Empty", TBytes(), TBytes()},
        MalformedCase{"ShorterThanIV", TBytes(15, 'a'), TBytes()},
        MalformedCase{"OnlyIV", Hex(kCbcIV), TBytes()},
        MalformedCase{"IVAndPartialBlock", Hex(kCbcIV) + "abcdefgh", TBytes()},
        MalformedCase{"TrailingPartialBlockDropped", EncryptRaw(kBlockEnding3) + "tail",
                      kBlockEnding3.substr(0, 13)},
        MalformedCase{"PadByteZeroKeepsAll", EncryptRaw(kBlockEnding0), kBlockEnding0},
        MalformedCase{"PadLongerThanDataLeavesNothing", EncryptRaw(kBlockEndingFF), TBytes()},
        MalformedCase{"PadAcrossBlocksIsNotChecked", EncryptRaw(TBytes(16, 'A') + kBlockEnding20),
                      TBytes(12, 'A')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AESKeyTest, RejectsEmptyAndWrongSizedKeys)
{
    try {
        AESDecryptCBC("", Hex(kCbcCipher));
        FAIL() << "no exception";
    } catch (const ELumoraError& e) {
        EXPECT_STREQ(e.what(), "AES Decryption with empty key");
    }
    EXPECT_THROW(AESDecryptCBC("short", Hex(kCbcCipher)), ELumoraError);
    // 24-byte keys are AES but no crypt filter uses them.
    EXPECT_THROW(AESDecryptCBC(Hex(kBlockCases[1].key), Hex(kCbcCipher)), ELumoraError);
    EXPECT_THROW(AESEncryptCBC(Hex(kBlockCases[1].key), "data"), ELumoraError);
    EXPECT_THROW(AESEncryptCBC("", "data"), ELumoraError);
    EXPECT_THROW(TLumoraAES128(Hex(kBlockCases[2].key)), ELumoraError);
    EXPECT_THROW(TLumoraAES(TBytes(20, 'k')), ELumoraError);
    EXPECT_THROW(TLumoraAES128(Hex(kCbcKey)).DecryptCBC("short iv", Hex(kCbcCipher)), ELumoraError);
}

} // namespace
} // namespace lumora
