#include "LumoraAES.h"

#include "LumoraError.h"

#include <cstring>
#include <openssl/rand.h>

namespace lumora {

namespace {

constexpr uint8_t XTime(uint8_t b)
{
    return static_cast<uint8_t>((b << 1) ^ ((b & 0x80) ? 0x1B : 0x00));
}

// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1 (FIPS-197 4.2).
constexpr uint8_t GMul(uint8_t a, uint8_t b)
{
    uint8_t product = 0;
    while (b != 0) {
        if (b & 1)
            product ^= a;
        a = XTime(a);
        b >>= 1;
    }
    return product;
}

constexpr uint8_t RotL8(uint8_t b, int n)
{
    return static_cast<uint8_t>((b << n) | (b >> (8 - n)));
}

// The S-box of FIPS-197 5.1.1: the multiplicative inverse in GF(2^8) (0 maps to 0) followed by
// the affine transformation with constant 0x63. Built at compile time from that definition; the
// FIPS-197 test vectors pin it down.
constexpr std::array<uint8_t, 256> MakeSBox()
{
    std::array<uint8_t, 256> box{};
    for (int x = 0; x < 256; ++x) {
        uint8_t inverse = 0;
        if (x != 0) {
            // x^254 = x^-1 in a field of 256 elements.
            uint8_t power = static_cast<uint8_t>(x);
            uint8_t result = 1;
            for (int e = 254; e > 0; e >>= 1) {
                if (e & 1)
                    result = GMul(result, power);
                power = GMul(power, power);
            }
            inverse = result;
        }
        box[x] = static_cast<uint8_t>(inverse ^ RotL8(inverse, 1) ^ RotL8(inverse, 2) ^
                                      RotL8(inverse, 3) ^ RotL8(inverse, 4) ^ 0x63);
    }
    return box;
}

constexpr std::array<uint8_t, 256> MakeInvSBox(const std::array<uint8_t, 256>& box)
{
    std::array<uint8_t, 256> inv{};
    for (int x = 0; x < 256; ++x)
        inv[box[x]] = static_cast<uint8_t>(x);
    return inv;
}

constexpr std::array<uint8_t, 256> kSBox = MakeSBox();
constexpr std::array<uint8_t, 256> kInvSBox = MakeInvSBox(kSBox);
static_assert(kSBox[0x00] == 0x63 && kSBox[0x53] == 0xED && kInvSBox[0x63] == 0x00);

constexpr size_t kBlock = TLumoraAES::kBlockSize;

// Round tables: one round of SubBytes, ShiftRows and MixColumns (or their inverses) becomes four
// table lookups per column. A state column is a 32-bit word, row 0 in the high byte. Entry x of
// table j is the column that byte x of row j contributes, so table j is table 0 rotated right by
// j bytes.
using TRoundTables = std::array<std::array<uint32_t, 256>, 4>;

constexpr uint32_t Word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    return uint32_t(b0) << 24 | uint32_t(b1) << 16 | uint32_t(b2) << 8 | uint32_t(b3);
}

constexpr uint32_t RotR8(uint32_t w)
{
    return (w >> 8) | (w << 24);
}

constexpr TRoundTables MakeRoundTables(bool inverse)
{
    TRoundTables tables{};
    for (int x = 0; x < 256; ++x) {
        uint32_t w;
        if (inverse) {
            const uint8_t v = kInvSBox[x]; // InvMixColumns column: 0e 09 0d 0b
            w = Word(GMul(v, 0x0E), GMul(v, 0x09), GMul(v, 0x0D), GMul(v, 0x0B));
        } else {
            const uint8_t v = kSBox[x]; // MixColumns column: 02 01 01 03
            w = Word(XTime(v), v, v, static_cast<uint8_t>(XTime(v) ^ v));
        }
        for (auto& table : tables) {
            table[x] = w;
            w = RotR8(w);
        }
    }
    return tables;
}

constexpr TRoundTables kEncTables = MakeRoundTables(false);
constexpr TRoundTables kDecTables = MakeRoundTables(true);

constexpr uint8_t Byte(uint32_t w, int row)
{
    return static_cast<uint8_t>(w >> (24 - 8 * row));
}

uint32_t LoadWord(const uint8_t* p)
{
    return Word(p[0], p[1], p[2], p[3]);
}

void StoreWord(uint8_t* p, uint32_t w)
{
    for (int row = 0; row < 4; ++row)
        p[row] = Byte(w, row);
}

// InvMixColumns of one word, for the decryption round keys (FIPS-197 5.3.5): the inverse
// tables include the inverse S-box, which the forward S-box cancels.
uint32_t InvMixColumn(uint32_t w)
{
    return kDecTables[0][kSBox[Byte(w, 0)]] ^ kDecTables[1][kSBox[Byte(w, 1)]] ^
           kDecTables[2][kSBox[Byte(w, 2)]] ^ kDecTables[3][kSBox[Byte(w, 3)]];
}

const uint8_t* Bytes(std::string_view s)
{
    return reinterpret_cast<const uint8_t*>(s.data());
}

void RequireIV(std::string_view iv)
{
    if (iv.size() != kBlock)
        throw ELumoraError("AES initialization vector must be 16 bytes");
}

TBytes PadPKCS5(std::string_view data)
{
    // Always 1 to 16 bytes, so that the last byte of the plaintext names the pad length.
    const size_t pad = kBlock - data.size() % kBlock;
    TBytes padded(data);
    padded.append(pad, static_cast<char>(pad));
    return padded;
}

} // namespace

TLumoraAES::TLumoraAES(std::string_view key)
{
    const size_t nk = key.size() / 4;
    if (key.size() != 16 && key.size() != 24 && key.size() != 32)
        throw ELumoraError("AES key must be 16, 24 or 32 bytes");
    m_rounds = static_cast<int>(nk) + 6;
    const size_t totalWords = 4 * static_cast<size_t>(m_rounds + 1);

    // Key expansion, FIPS-197 5.2.
    uint32_t* w = m_encKeys.data();
    for (size_t i = 0; i < nk; ++i)
        w[i] = LoadWord(reinterpret_cast<const uint8_t*>(key.data()) + 4 * i);
    uint8_t rcon = 0x01;
    for (size_t i = nk; i < totalWords; ++i) {
        uint32_t temp = w[i - 1];
        if (i % nk == 0) {
            temp = Word(static_cast<uint8_t>(kSBox[Byte(temp, 1)] ^ rcon), kSBox[Byte(temp, 2)],
                        kSBox[Byte(temp, 3)], kSBox[Byte(temp, 0)]);
            rcon = XTime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            temp = Word(kSBox[Byte(temp, 0)], kSBox[Byte(temp, 1)], kSBox[Byte(temp, 2)],
                        kSBox[Byte(temp, 3)]);
        }
        w[i] = w[i - nk] ^ temp;
    }

    // Round keys of the equivalent inverse cipher, in the order decryption uses them.
    for (int round = 0; round <= m_rounds; ++round) {
        for (int c = 0; c < 4; ++c) {
            const uint32_t word = w[4 * (m_rounds - round) + c];
            m_decKeys[4 * round + c] = round == 0 || round == m_rounds ? word : InvMixColumn(word);
        }
    }
}

void TLumoraAES::EncryptBlock(uint8_t* block) const
{
    const uint32_t* rk = m_encKeys.data();
    uint32_t s[4], t[4];
    for (int c = 0; c < 4; ++c)
        s[c] = LoadWord(block + 4 * c) ^ rk[c];
    for (int round = 1; round < m_rounds; ++round) {
        rk += 4;
        // Column c takes row r from column c + r (ShiftRows).
        for (int c = 0; c < 4; ++c)
            t[c] = kEncTables[0][Byte(s[c], 0)] ^ kEncTables[1][Byte(s[(c + 1) & 3], 1)] ^
                   kEncTables[2][Byte(s[(c + 2) & 3], 2)] ^ kEncTables[3][Byte(s[(c + 3) & 3], 3)] ^
                   rk[c];
        std::memcpy(s, t, sizeof s);
    }
    rk += 4;
    for (int c = 0; c < 4; ++c)
        StoreWord(block + 4 * c,
                  Word(kSBox[Byte(s[c], 0)], kSBox[Byte(s[(c + 1) & 3], 1)],
                       kSBox[Byte(s[(c + 2) & 3], 2)], kSBox[Byte(s[(c + 3) & 3], 3)]) ^
                      rk[c]);
}

void TLumoraAES::DecryptBlock(uint8_t* block) const
{
    const uint32_t* rk = m_decKeys.data();
    uint32_t s[4], t[4];
    for (int c = 0; c < 4; ++c)
        s[c] = LoadWord(block + 4 * c) ^ rk[c];
    for (int round = 1; round < m_rounds; ++round) {
        rk += 4;
        // Column c takes row r from column c - r (InvShiftRows).
        for (int c = 0; c < 4; ++c)
            t[c] = kDecTables[0][Byte(s[c], 0)] ^ kDecTables[1][Byte(s[(c + 3) & 3], 1)] ^
                   kDecTables[2][Byte(s[(c + 2) & 3], 2)] ^ kDecTables[3][Byte(s[(c + 1) & 3], 3)] ^
                   rk[c];
        std::memcpy(s, t, sizeof s);
    }
    rk += 4;
    for (int c = 0; c < 4; ++c)
        StoreWord(block + 4 * c,
                  Word(kInvSBox[Byte(s[c], 0)], kInvSBox[Byte(s[(c + 3) & 3], 1)],
                       kInvSBox[Byte(s[(c + 2) & 3], 2)], kInvSBox[Byte(s[(c + 1) & 3], 3)]) ^
                      rk[c]);
}

TBytes TLumoraAES::EncryptCBC(std::string_view iv, std::string_view data) const
{
    RequireIV(iv);
    const size_t whole = data.size() - data.size() % kBlock;
    TBytes out(whole, '\0');
    TBlock chain;
    std::memcpy(chain.data(), iv.data(), kBlock);
    for (size_t pos = 0; pos < whole; pos += kBlock) {
        for (size_t i = 0; i < kBlock; ++i)
            chain[i] ^= Bytes(data)[pos + i];
        EncryptBlock(chain.data());
        std::memcpy(out.data() + pos, chain.data(), kBlock);
    }
    return out;
}

TBytes TLumoraAES::DecryptCBC(std::string_view iv, std::string_view data) const
{
    RequireIV(iv);
    const size_t whole = data.size() - data.size() % kBlock;
    TBytes out(whole, '\0');
    const uint8_t* previous = Bytes(iv);
    for (size_t pos = 0; pos < whole; pos += kBlock) {
        TBlock block;
        std::memcpy(block.data(), data.data() + pos, kBlock);
        DecryptBlock(block.data());
        for (size_t i = 0; i < kBlock; ++i)
            out[pos + i] = static_cast<char>(block[i] ^ previous[i]);
        previous = Bytes(data) + pos;
    }
    return out;
}

TLumoraAES128::TLumoraAES128(std::string_view key)
    : TLumoraAES(key.size() == 16 ? key : throw ELumoraError("AES-128 key must be 16 bytes"))
{
}

namespace {

// The crypt filters use AES-128 (AESV2) or AES-256 (AESV3, ISO 32000-2 7.6.3.3); a 24-byte key
// belongs to neither.
TLumoraAES PdfCipher(std::string_view key)
{
    if (key.size() != 16 && key.size() != 32)
        throw ELumoraError("AES key must be 16 or 32 bytes");
    return TLumoraAES(key);
}

} // namespace

TBytes AESDecryptCBC(std::string_view key, std::string_view data)
{
    if (key.empty())
        throw ELumoraError("AES Decryption with empty key");
    const TLumoraAES aes = PdfCipher(key);
    if (data.size() < kBlock)
        return {};
    TBytes out = aes.DecryptCBC(data.substr(0, kBlock), data.substr(kBlock));
    if (!out.empty()) {
        const size_t pad = static_cast<uint8_t>(out.back());
        out.resize(pad > out.size() ? 0 : out.size() - pad);
    }
    return out;
}

TBytes AESEncryptCBCWithIV(std::string_view key, std::string_view iv, std::string_view data)
{
    if (key.empty())
        throw ELumoraError("AES Encryption with empty key");
    const TLumoraAES aes = PdfCipher(key);
    RequireIV(iv);
    TBytes out(iv);
    out += aes.EncryptCBC(iv, PadPKCS5(data));
    return out;
}

TBytes AESEncryptCBC(std::string_view key, std::string_view data)
{
    unsigned char iv[kBlock];
    if (RAND_bytes(iv, static_cast<int>(kBlock)) != 1)
        throw ELumoraError("No random bytes for the AES initialization vector");
    return AESEncryptCBCWithIV(key, std::string_view(reinterpret_cast<const char*>(iv), kBlock),
                               data);
}

} // namespace lumora
