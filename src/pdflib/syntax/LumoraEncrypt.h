#pragma once

// The standard security handler (ISO 32000-1 7.6.3) for revisions 2, 3 and 4: RC4 with 40- to
// 128-bit keys and AES-128 (the AESV2 crypt filter); and for revisions 5 and 6 (ISO 32000-2
// 7.6.4.3.3 and 7.6.4.4, Adobe extension level 3 for revision 5): AES-256 (AESV3) with SHA-2
// password hashes. It reads the encryption dictionary, checks
// user and owner passwords, derives the file key and per-object keys, and decrypts or
// re-encrypts object trees in place. The document embeds one handler and decides when each
// operation runs; the quick probe feeds it parameters it read itself.

#include "LumoraTypes.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace lumora {

class TPDFArray;
class TPDFDictionary;
class TPDFObject;

/// MD5 digest (RFC 1321) of `data`: 16 bytes.
TBytes MD5(std::string_view data);

/// RC4: the data XORed with the key stream of `key` (1 to 256 bytes are meaningful; longer keys
/// are used up to 256 bytes). Same length as `data`. Throws ELumoraError for an empty key.
TBytes RC4(std::string_view key, std::string_view data);

/// The 32-byte password padding of ISO 32000-1 7.6.3.3, Algorithm 2 step a.
inline constexpr std::string_view kPasswordPadding{
    "\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08"
    "\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A",
    32};

/// Cipher of strings and streams.
enum class TPDFCipherMode : uint8_t
{
    RC4Short = 0, ///< RC4 with a 5-byte file key (key length exactly 40 bits)
    RC4Long = 1,  ///< RC4 with a longer file key
    AES128 = 2,   ///< AES-128 in CBC mode (AESV2)
    AES256 = 3,   ///< AES-256 in CBC mode (AESV3), the file key used for every object
};

/// SHA-256, SHA-384 or SHA-512 digest of `data` (`bits` 256, 384 or 512; else ELumoraError).
TBytes SHA2(int bits, std::string_view data);

/// The byte forms a password given as UTF-8 text is tried in by revisions 2 to 4: its
/// PDFDocEncoding bytes first (when every character has a code there and one is not ASCII),
/// then the bytes as given.
std::vector<TBytes> LegacyPasswordForms(std::string_view password);
/// The password bytes revisions 5 and 6 hash, SASLprep (RFC 4013) of `password` read as UTF-8:
/// non-ASCII spaces mapped to U+0020, characters commonly mapped to nothing dropped, NFKC, then
/// truncated to 127 bytes at a character boundary. Empty (no value) when the result holds a
/// prohibited character or breaks the bidirectional rule (RFC 3454 sections 5 and 6). A
/// password that is not valid UTF-8 is only mapped, its other bytes kept as they are.
std::optional<TBytes> PreparePassword(std::string_view password);

/// The password hash of revision 5 (plain SHA-256) or 6 (ISO 32000-2 Algorithm 2.B) of
/// `password` (already prepared), the 8-byte `salt` and `userKey` (the 48-byte U when checking
/// an owner password, else empty): 32 bytes.
TBytes HashPasswordV5(int32_t revision, std::string_view password, std::string_view salt,
                      std::string_view userKey);

/// Values of a standard handler's encryption dictionary, as the key derivation needs them.
struct TPDFEncryptionParams
{
    /// /V of a supported configuration (1, 2, 4 or 5); 0 when the configuration is not supported.
    int32_t V = 0;
    int32_t R = 0;
    /// Key length in bits.
    int32_t KeyLength = 40;
    TBytes O;
    TBytes U;
    /// Revisions 5 and 6: the file key encrypted under the owner and the user password hash
    /// (32 bytes each) and the encrypted permissions (16 bytes).
    TBytes OE;
    TBytes UE;
    TBytes Perms;
    /// Permission bits (/P) as a signed 32-bit value.
    int32_t P = 0;
    bool AES = false;
    /// /EncryptMetadata (revision 4): false leaves the metadata streams in the clear.
    bool EncryptMetadata = true;
    /// First element of the trailer's /ID (empty when the trailer has none).
    TBytes FileId;
    /// Revisions 4 to 6: strings (/StrF), streams (/StmF) and embedded files (/EFF) under the
    /// Identity crypt filter are stored in the clear (ISO 32000-1 7.6.5).
    bool StringsInClear = false;
    bool StreamsInClear = false;
    bool FilesInClear = false;
};

/// Security state of one document and the operations of the standard handler.
class TPDFSecurityHandler
{
  public:
    /// Not encrypted, not evaluated, no accepted password.
    void Clear();

    /// Fills the state from `trailer` (null: not encrypted): /Encrypt and the first /ID element,
    /// references resolved through the structure's hook. The accepted password and file key are
    /// kept (they change only through UnlockWithPassword).
    void ReadEncryption(const TPDFDictionary* trailer);
    /// Sets the state directly, for callers that read the encryption dictionary themselves.
    void SetParams(bool encrypted, const TPDFEncryptionParams& params);
    /// Marks the state stale (after /Encrypt was removed), so EncryptionKind reads it again.
    void Invalidate() { m_evaluated = false; }
    bool Evaluated() const { return m_evaluated; }

    /// 0 not encrypted, 1 a supported standard-handler configuration, 2 any other /Encrypt.
    /// Reads `trailer` first when the state is stale.
    int EncryptionKind(const TPDFDictionary* trailer);
    /// The same answer from the current state, without reading.
    int Kind() const;
    bool IsEncrypted() const { return m_encrypted; }
    /// True for a supported configuration whose strings and streams are all in the clear (only
    /// embedded files, or nothing, are encrypted): its pages read without a password.
    bool PagesInClear() const
    {
        return Supported() && m_params.StringsInClear && m_params.StreamsInClear;
    }
    /// What the encryption dictionary asks for, in words, for messages about encryption that is
    /// not supported: the handler, /V, /R and the crypt filter methods (empty when not
    /// encrypted).
    const TBytes& Description() const { return m_description; }
    const TPDFEncryptionParams& Params() const { return m_params; }
    TPDFCipherMode CipherMode() const;
    /// Length of the file key in bytes (5 to 16; 32 for AES-256).
    size_t FileKeyLength() const;

    /// True when `password` is the user password. A document that is not encrypted accepts only
    /// the empty password; an unsupported configuration accepts none. Needs an evaluated state.
    bool CheckUserPassword(std::string_view password) const;
    /// True when `password` is the owner password (same rules).
    bool CheckOwnerPassword(std::string_view password) const;
    /// Tries the password as user, then as owner. On success the accepted password becomes
    /// "!" + password and the file key is remembered; on failure both are emptied.
    bool UnlockWithPassword(std::string_view password);
    /// Empty when no password has been accepted, else "!" + password.
    const TBytes& AcceptedPassword() const { return m_acceptedPassword; }
    const TBytes& FileKey() const { return m_fileKey; }
    /// Revisions 5 and 6: true when /Perms decrypts under the accepted file key to the marker
    /// "adb" and the permission bits of /P (ISO 32000-2 Algorithm 13). A mismatch does not
    /// refuse the password; it only says that /P may have been altered. False when no file key
    /// is known or the revision has no /Perms.
    bool PermsMatch() const;

    /// Key of indirect object (number, generation), ISO 32000-1 7.6.2 Algorithm 1; for AES-256
    /// the file key itself (ISO 32000-2 7.6.3.3 Algorithm 1.A). Empty when no file key is known.
    TBytes ObjectKey(int32_t number, int32_t generation) const;

    /// Decrypts / encrypts bytes with an object key in the document's cipher.
    TBytes DecryptBytes(std::string_view key, std::string_view data) const;
    TBytes EncryptBytes(std::string_view key, std::string_view data) const;

    /// Decrypts in place every string and stream's stored bytes below `object` (dictionary
    /// values, array items, a stream's data and then its dictionary); references are not
    /// followed and each object is transformed once even when it is reachable twice. Left
    /// alone: the encryption dictionary, cross-reference streams, metadata streams when
    /// /EncryptMetadata is false, streams under an Identity crypt filter, and other indirect
    /// objects held directly (they are transformed with their own key). Throws ELumoraError when
    /// the nesting exceeds kMaxObjectTreeDepth or the key is empty where bytes must be transformed.
    void DecryptObject(std::string_view key, TPDFObject* object) const;
    /// The inverse of DecryptObject, over the same objects.
    void EncryptObject(std::string_view key, TPDFObject* object) const;

    /// The trailer's /ID array; when it is not an array, /ID is replaced by a new array of two
    /// hexadecimal strings with the same 16 bytes, the MD5 of the current date and time as text.
    static TPDFArray* EnsureId(TPDFDictionary* trailer);
    /// Bytes of the first /ID element of `trailer`, empty when there is none.
    static TBytes FirstIdElement(const TPDFDictionary* trailer);

  private:
    class TCryptWalk;

    /// Revision 4: the crypt filters of strings, streams and embedded files (each Identity or
    /// one of /CF; those not Identity must share one method, V2 or AESV2); false when
    /// unsupported.
    bool ReadStdCF(const TPDFDictionary* dict);
    /// Revisions 5 and 6: the crypt filters (Identity or AESV3) and the lengths of O, U, OE,
    /// UE and Perms; false when unsupported.
    bool ReadV5(const TPDFDictionary* dict);
    /// The /StrF, /StmF and /EFF filters: sets the in-clear flags and gives the one method the
    /// others use ("" when all are Identity), or false when they differ or one is missing.
    bool ReadCryptFilters(const TPDFDictionary* dict, TBytes& method, int32_t& cfLength);

    /// Algorithm 2: the file key of a user password.
    TBytes KeyFromPassword(std::string_view password) const;
    /// Algorithms 4 and 5: the U value of a file key.
    TBytes ComputeU(std::string_view key) const;
    /// Algorithms 6 and 7: the file key when the password checks, else empty.
    TBytes UserKey(std::string_view password) const;
    TBytes OwnerKey(std::string_view password) const;
    /// Algorithm 3 steps a to d, the extra rounds hashing `roundBytes` of each digest.
    TBytes OwnerRC4Key(std::string_view password, size_t roundBytes) const;
    TBytes UserKeyFromO(std::string_view ownerKey) const;
    /// Revisions 5 and 6 (ISO 32000-2 Algorithms 2.A, 11 and 12): the file key when the
    /// password checks, else empty.
    TBytes UserKeyV5(std::string_view password) const;
    TBytes OwnerKeyV5(std::string_view password) const;
    /// Checks `password` against `hashSalt` (U or O) and decrypts `encryptedKey` (UE or OE).
    TBytes KeyV5(std::string_view password, std::string_view hashSalt,
                 std::string_view encryptedKey, std::string_view userKey) const;
    bool IsV5() const { return m_params.V == 5; }
    bool Supported() const { return m_encrypted && m_params.V > 0; }

    bool m_evaluated = false;
    bool m_encrypted = false;
    TPDFEncryptionParams m_params;
    /// The encryption dictionary as read; compared by address only, never dereferenced.
    const TPDFObject* m_encryptDictionary = nullptr;
    TBytes m_acceptedPassword;
    TBytes m_fileKey;
    TBytes m_description;
};

} // namespace lumora
