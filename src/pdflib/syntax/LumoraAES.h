#pragma once

// AES block cipher (FIPS-197) and the CBC framing that PDF encryption uses: the first 16 bytes of
// an encrypted string or stream are the initialization vector, and the plaintext is padded to a
// whole number of blocks as in PKCS#5 (ISO 32000-1 7.6.2, "AESV2"; ISO 32000-2 7.6.3.3, "AESV3").

#include "LumoraTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lumora {

/// AES with a 128-, 192- or 256-bit key (Nk = 4, 6 or 8 words). The key schedule follows
/// FIPS-197 5.2 for every Nk. The standard handler uses 128-bit keys (AESV2) and 256-bit keys
/// (AESV3).
class TLumoraAES
{
  public:
    static constexpr size_t kBlockSize = 16;
    using TBlock = std::array<uint8_t, kBlockSize>;

    /// Expands `key`; throws ELumoraError unless it is 16, 24 or 32 bytes long.
    explicit TLumoraAES(std::string_view key);

    /// Encrypts one 16-byte block in place (FIPS-197 5.1).
    void EncryptBlock(uint8_t* block) const;
    /// Decrypts one 16-byte block in place (FIPS-197 5.3).
    void DecryptBlock(uint8_t* block) const;

    /// CBC over whole blocks without padding: the trailing bytes after the last whole block are
    /// dropped. `iv` must be 16 bytes (else ELumoraError).
    TBytes EncryptCBC(std::string_view iv, std::string_view data) const;
    TBytes DecryptCBC(std::string_view iv, std::string_view data) const;

    int Rounds() const { return m_rounds; }

  private:
    // Nr + 1 round keys of four words; room for the 15 round keys of AES-256.
    static constexpr int kMaxRoundKeyWords = 15 * 4;
    /// Key schedule of FIPS-197 5.2.
    std::array<uint32_t, kMaxRoundKeyWords> m_encKeys{};
    /// Equivalent inverse cipher keys (FIPS-197 5.3.5), last round first.
    std::array<uint32_t, kMaxRoundKeyWords> m_decKeys{};
    int m_rounds = 0;
};

/// AES-128, the cipher of the AESV2 crypt filter.
class TLumoraAES128 : public TLumoraAES
{
  public:
    /// Throws ELumoraError unless `key` is exactly 16 bytes.
    explicit TLumoraAES128(std::string_view key);
};

/// Decrypts PDF AES data: the first 16 bytes are the IV, the rest is CBC ciphertext. Input
/// shorter than the IV plus one block gives empty output; a trailing partial block is dropped.
/// The result is shortened by the value of its last byte (padding bytes are not checked; a value
/// larger than the result leaves nothing). Throws "AES Decryption with empty key" for an empty
/// key and ELumoraError for a key that is neither 16 nor 32 bytes.
TBytes AESDecryptCBC(std::string_view key, std::string_view data);

/// Encrypts for PDF: a fresh random IV from the system's secure generator, PKCS#5 padding (1 to
/// 16 bytes of the pad length), CBC; returns IV followed by the ciphertext. The key is 16 or 32
/// bytes.
TBytes AESEncryptCBC(std::string_view key, std::string_view data);

/// AESEncryptCBC with a given 16-byte IV, for reproducible output.
TBytes AESEncryptCBCWithIV(std::string_view key, std::string_view iv, std::string_view data);

} // namespace lumora
