#pragma once

// The quick document probe. Before a document is loaded, the application asks whether a file
// needs a password and whether a given one opens it. Loading the whole file for that would be
// slow, so the probe seeks in the open file and reads only small windows: the header, the
// cross-reference sections and trailers, and the handful of objects the answer needs (catalog,
// page tree root, Info, encryption dictionary, AcroForm). Its reading rules are simpler than the
// full loader's; objects are located by their offsets and parsed into a private structure. Only
// a damaged file (no readable cross-reference, no page tree, an offset that misses its object)
// is read whole, to be scanned for its objects.

#include "LumoraEncrypt.h"
#include "LumoraRepair.h"
#include "LumoraSortedNumberList.h"
#include "LumoraStringList.h"
#include "LumoraStructure.h"
#include "LumoraTypes.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace lumora {

class TLumoraWideFileStream;

// Limits of the probe. Its caches and tables grow with what the file holds, never with what a
// count in the file claims; these caps bound them on hostile input.

/// Objects the probe keeps parsed; the oldest is dropped first.
inline constexpr size_t kSmartObjectCacheSize = 100;
/// Decoded object streams the probe keeps; the oldest is dropped first.
inline constexpr size_t kMaxSmartObjectStreams = 16;
#ifdef LUMORA_FUZZING
/// Cross-reference entries stored; entries past this are read but not kept.
inline constexpr size_t kMaxSmartXRefEntries = size_t(1) << 16;
#else
inline constexpr size_t kMaxSmartXRefEntries = size_t(1) << 22;
#endif

/// Random access to the bytes of one file.
class TSmartByteSource
{
  public:
    virtual ~TSmartByteSource() = default;
    /// Size in bytes; -1 when unknown.
    virtual int64_t Size() const = 0;
    /// Up to `count` bytes starting at `offset` (0 <= offset < Size()); fewer only at the end
    /// of the data or on a read error.
    virtual TBytes ReadAt(int64_t offset, size_t count) = 0;
};

/// A TSmartByteSource over an open file stream (not owned), which it seeks.
class TSmartFileSource final : public TSmartByteSource
{
  public:
    explicit TSmartFileSource(TLumoraWideFileStream& stream);
    int64_t Size() const override { return m_size; }
    TBytes ReadAt(int64_t offset, size_t count) override;

  private:
    TLumoraWideFileStream& m_stream;
    int64_t m_size;
};

/// A TSmartByteSource over bytes in memory (not owned; they must outlive the source).
class TSmartMemorySource final : public TSmartByteSource
{
  public:
    explicit TSmartMemorySource(std::string_view data) : m_data(data) {}
    int64_t Size() const override { return static_cast<int64_t>(m_data.size()); }
    TBytes ReadAt(int64_t offset, size_t count) override;

  private:
    std::string_view m_data;
};

/// One cross-reference entry as the probe stores it.
struct TSmartXRefEntry
{
    int32_t Number = 0;
    /// 'n': byte offset; 'c': number of the object stream; 'f': next free object number.
    int64_t Field2 = 0;
    /// 'n' and 'f': generation; 'c': index within the object stream.
    int64_t Field3 = 0;
    /// 'n' in use, 'f' free, 'c' compressed, ' ' any other type.
    char Type = ' ';
};

/// File access for the probe: header, cross-reference entries and trailers, read once at
/// construction, then objects on request with small caches.
class TSmartPDFReader
{
  public:
    /// What the reader found when it was made.
    enum TStatus : int
    {
        kUsable = 0,
        kNoHeader = 1,
        kNoCrossReference = 2,
    };

    /// Called with an object stream freshly read from an encrypted file, before it is decoded,
    /// to decrypt it in place (with its number and generation for the object key).
    using TDecryptHook =
        std::function<void(TPDFStream* stream, int32_t number, int32_t generation)>;

    /// Reads header and cross-reference data from `stream` (not owned; it must outlive the
    /// reader). The caller checks Status().
    explicit TSmartPDFReader(TLumoraWideFileStream& stream);
    /// The same over any byte source (not owned).
    explicit TSmartPDFReader(TSmartByteSource& source);
    ~TSmartPDFReader();
    TSmartPDFReader(const TSmartPDFReader&) = delete;
    TSmartPDFReader& operator=(const TSmartPDFReader&) = delete;

    TStatus Status() const { return m_status; }
    /// Version text of the header ("1.4"); may be empty.
    const TBytes& Version() const { return m_version; }
    /// The offset the last "startxref" names, 0 when none was found.
    int64_t StartXRef() const { return m_startXRef; }
    /// True when the main trailer has /Encrypt.
    bool Encrypted() const { return m_encrypted; }
    /// True when a cross-reference stream was read.
    bool HasXRefStream() const { return m_xrefStream; }
    int64_t FileSize() const { return m_size; }
    /// Bytes read from the source so far.
    int64_t BytesRead() const { return m_bytesRead; }

    /// The newest trailer (for a cross-reference stream, its dictionary), or null.
    TPDFDictionary* MainTrailer() const { return m_trailers.empty() ? nullptr : m_trailers[0]; }
    /// Every trailer met, newest first.
    const std::vector<TPDFDictionary*>& Trailers() const { return m_trailers; }
    /// The value of `key` in the newest trailer that has the key, when it is a reference.
    TPDFIndRef* TrailerReference(std::string_view key) const;
    /// The value of `key` in the newest trailer that has the key, one reference resolved, when
    /// it is a dictionary.
    TPDFDictionary* TrailerDictionary(std::string_view key) const;

    /// The entry of object `number`, or null.
    const TSmartXRefEntry* Entry(int32_t number) const;
    size_t EntryCount() const { return m_entries.size(); }
    /// The numbers of the entries in use ('n' and 'c'), ascending.
    std::vector<int32_t> InUseNumbers() const;

    /// Object `number`, parsed (a stream with its data when it has some), or null. Without a
    /// structure the reader's own structure and object cache are used; with one, the object is
    /// parsed into it and not cached (its references resolve through that structure's hook).
    TPDFObject* ReadObject(int32_t number, TPDFStructure* structure = nullptr);
    /// True when object `number` is in the object cache.
    bool IsCached(int32_t number) const;
    /// Forgets every object taken from an object stream and every decoded object stream, so
    /// that they are read again (after the decryption key has changed).
    void DropDecryptedCaches();

    /// The structure that holds every object the reader parsed.
    TPDFStructure& Structure() { return *m_structure; }

    /// True when the entries and the trailer come from a scan of the whole file (the
    /// cross-reference chain could not be read, or led to no page tree).
    bool Repaired() const { return m_repaired; }
    /// Replaces the entries and the trailers by what a scan of the whole file finds; false when
    /// the file holds no object. Objects read so far stay valid but are no longer cached.
    bool RebuildFromScan();
    /// After the decryption key changed: reads the members of the scanned object streams again,
    /// decrypted through OnDecryptObjectStream.
    void RefreshRepairedObjectStreams();

    TDecryptHook OnDecryptObjectStream;

  private:
    /// The decoded content of one object stream and its offset table.
    struct TObjectStream
    {
        int32_t Number = 0;
        bool Usable = false;
        TBytes Content;
        int64_t First = 0;
        int64_t N = 0;
        /// The 2N numbers before /First (object number, offset pairs).
        std::vector<int64_t> Index;
    };

    class TLoadScope;

    void Open();
    bool ReadHeader();
    int64_t FindStartXRef();
    /// Start of the last occurrence of `needle` that ends at or before `end`, or -1.
    int64_t FindBackward(std::string_view needle, int64_t end);
    /// Start of the first occurrence of `needle` at or after `from`, or -1.
    int64_t FindForward(std::string_view needle, int64_t from);
    void ReadChain(int64_t offset);
    /// Reads the section at `offset`; gives the offset of the section it chains to, or -1.
    int64_t ReadSection(int64_t offset);
    int64_t ReadXRefTable(int64_t position);
    bool ReadTableEntries(int64_t first, int64_t count, int64_t& position);
    int64_t ReadTableTrailer(int64_t position);
    int64_t ReadXRefStream(int64_t position);
    /// Parses the dictionary at the start of the window at `position` (`window` bytes, more when
    /// it does not close within them).
    TPDFDictionary* ParseWindowDictionary(int64_t position, size_t window, TBytes& text,
                                          size_t& consumed);
    void StoreEntry(int64_t number, int64_t field2, char type, int64_t field3);
    void AddOffset(int64_t offset);
    void RepairShiftedTable();

    /// The scan of the whole file, made on first use; null when it found no object.
    TPDFRepairScanner* RepairScan();
    void InstallRepairTable();
    /// The scan's definition of an object whose entry does not lead to its header, or null.
    const TRepairEntry* MendedEntry(int32_t number);

    TPDFObject* LoadObject(int32_t number, TPDFStructure& structure);
    TPDFObject* LoadUncompressed(const TSmartXRefEntry& entry, TPDFStructure& structure);
    TPDFObject* LoadCompressed(const TSmartXRefEntry& entry, TPDFStructure& structure);
    TPDFObject* MakeStreamIfAny(TPDFDictionary* dict, std::string_view text, size_t dictEnd,
                                TPDFStructure& structure);
    const TObjectStream* ObjectStream(int32_t number);
    void DecodeObjectStream(TPDFStream& stream, int32_t number, int32_t generation,
                            TObjectStream& out);
    TPDFObject* CacheLookup(int32_t number) const;
    void CacheAdd(int32_t number, TPDFObject* object);

    /// The bytes [offset, offset + count) clipped to the file, counted in BytesRead.
    TBytes Read(int64_t offset, int64_t count);

    std::unique_ptr<TSmartByteSource> m_ownedSource;
    TSmartByteSource& m_source;
    int64_t m_size = 0;
    int64_t m_bytesRead = 0;
    TBytes m_version;
    std::unique_ptr<TPDFStructure> m_structure;
    TStatus m_status = kNoHeader;
    int64_t m_startXRef = 0;
    bool m_encrypted = false;
    bool m_xrefStream = false;
    std::unordered_map<int32_t, TSmartXRefEntry> m_entries;
    TSortedNumberList m_offsets;
    std::vector<TPDFDictionary*> m_trailers;
    std::deque<std::pair<int32_t, TPDFObject*>> m_cache;
    std::deque<TObjectStream> m_objectStreams;
    /// Objects being read right now: a reference back to one of them reads as null.
    std::unordered_set<int32_t> m_loading;
    /// The whole file, read only when a repair needs it, and the scan over it.
    TBytes m_fileBytes;
    std::unique_ptr<TPDFRepairScanner> m_repair;
    bool m_repairScanned = false;
    bool m_repaired = false;
};

/// The probe's view of the standard security handler: the encryption parameters of the file,
/// password checks and decryption of the few strings the probe shows.
class TSmartPDFCrypt
{
  public:
    /// Reads the encryption dictionary `encrypt` (null: not encrypted) as the security handler
    /// does, with `id` (the main trailer's /ID value, may be null) for the file identifier.
    /// Objects made for the reading go into `structure`.
    void Read(TPDFStructure& structure, TPDFDictionary* encrypt, TPDFObject* id);

    /// 0 not encrypted, 1 the dictionary has a non-zero /V, 2 it has none.
    int Kind() const { return m_kind; }
    /// True when the configuration is one the security handler supports (RC4, AES-128).
    bool Supported() const { return m_handler.Kind() == 1; }
    /// The handler the parameters were given to.
    const TPDFSecurityHandler& Handler() const { return m_handler; }
    /// The /V value as read (0 when missing or not a number).
    int32_t Version() const { return m_version; }
    const TPDFEncryptionParams& Params() const { return m_handler.Params(); }
    TPDFCipherMode CipherMode() const { return m_handler.CipherMode(); }
    int32_t Permissions() const { return m_handler.Params().P; }
    const TBytes& FileId() const { return m_handler.Params().FileId; }

    bool CheckUserPassword(std::string_view password) const;
    bool CheckOwnerPassword(std::string_view password) const;
    /// Accepts the password as user or owner password; on failure nothing is accepted.
    bool Accept(std::string_view password);
    /// Empty when no password has been accepted, else "!" + password.
    const TBytes& AcceptedPassword() const { return m_handler.AcceptedPassword(); }
    const TBytes& FileKey() const { return m_handler.FileKey(); }
    /// The accepted password is the owner password.
    bool IsOwner() const { return m_isOwner; }
    /// True when strings and streams of objects can be decrypted (a password was accepted).
    bool CanDecrypt() const { return m_kind == 1 && !m_handler.FileKey().empty(); }

    /// `data` of object (number, generation) decrypted; the data unchanged when nothing can be
    /// decrypted.
    TBytes DecryptBytes(int32_t number, int32_t generation, std::string_view data) const;
    /// Decrypts the strings and stream data of `object` in place (nothing without a key).
    void DecryptObject(int32_t number, int32_t generation, TPDFObject* object) const;

  private:
    TPDFSecurityHandler m_handler;
    int m_kind = 0;
    int32_t m_version = 0;
    bool m_isOwner = false;
};

/// How a file is encrypted, as far as the probe can tell.
enum class TSmartEncryption : uint8_t
{
    /// No /Encrypt.
    None,
    /// The standard handler in a configuration the library decrypts (RC4 40 to 128 bits,
    /// AES-128, AES-256).
    Standard,
    /// A version is given, but the handler or configuration is not supported (other security
    /// handlers, crypt filters other than one StdCF): no password opens it.
    Unsupported,
    /// /Encrypt without a usable /V.
    NoVersion,
};

/// Document facts for the probe: page count, Info texts, encryption and permissions.
class TSmartPDFInfo
{
  public:
    /// Reads the encryption dictionary and identifier, tries `password`, then reads catalog,
    /// Info, page count and form field count. `reader` must outlive the info object.
    TSmartPDFInfo(TSmartPDFReader& reader, std::string_view password);
    ~TSmartPDFInfo();
    TSmartPDFInfo(const TSmartPDFInfo&) = delete;
    TSmartPDFInfo& operator=(const TSmartPDFInfo&) = delete;

    /// True when the file's pages read without a password (strings and streams under the
    /// Identity crypt filter; only embedded files, if anything, encrypted).
    bool PagesInClear() const { return m_crypt.Handler().PagesInClear(); }
    /// The encryption dictionary in words (TPDFSecurityHandler::Description).
    const TBytes& EncryptionDescription() const { return m_crypt.Handler().Description(); }
    /// True when `password` is the user or the owner password (only the empty password for a
    /// file that is not encrypted; none for an unsupported configuration).
    bool TryPassword(std::string_view password) const;
    /// Remembers and accepts `password`, then reads catalog, Info and page count again.
    void UsePassword(std::string_view password);

    /// An entry of the Info dictionary as text, decrypted when needed; empty when missing.
    TText InfoText(std::string_view key);
    /// The accepted password is the owner password.
    bool IsOwner() const { return m_crypt.IsOwner(); }
    /// The catalog has /Perms with a /UR3 dictionary.
    bool HasUsageRights();
    /// The /Name string of that /UR3 dictionary.
    TText UsageRightsName();
    /// Encryption and permission facts as codes, `index` 0 to 10 (see the .cpp for the table).
    int32_t SecurityCode(int index) const;

    /// The /Page leaves a walk of the page tree finds (each node entered once); without a page
    /// tree in a repaired unencrypted file, the number of page objects it holds.
    int32_t PageCount() const { return m_pageCount; }
    /// True when the root's /Count differs from PageCount.
    bool CountMismatch() const { return m_countMismatch; }
    /// True when PageCount counts loose page objects because the page tree is lost.
    bool PagesRebuilt() const { return m_pagesRebuilt; }
    int32_t FormFieldCount() const { return m_formFieldCount; }
    const TBytes& Version() const { return m_reader.Version(); }
    /// 0 not encrypted, 1 encrypted with a version, 2 /Encrypt without a version.
    int EncryptionKind() const { return m_crypt.Kind(); }
    TSmartEncryption Encryption() const;
    const TBytes& Password() const { return m_password; }

    TPDFDictionary* Catalog() const { return m_catalog; }
    TPDFIndRef* CatalogReference() const { return m_catalogRef; }
    TPDFDictionary* InfoDictionary() const { return m_info; }
    TPDFIndRef* InfoReference() const { return m_infoRef; }
    TPDFDictionary* PagesRoot() const { return m_pagesRoot; }
    TPDFIndRef* PagesReference() const { return m_pagesRef; }
    TPDFDictionary* EncryptDictionary() const { return m_encrypt; }
    TPDFDictionary* AcroForm() const { return m_acroForm; }
    const TSmartPDFCrypt& Crypt() const { return m_crypt; }
    TSmartPDFReader& Reader() { return m_reader; }

  private:
    void Accept(std::string_view password);
    void ReadFacts();
    static int32_t CountPageLeaves(TPDFDictionary* root);
    /// ReadFacts; again over the scanned table when the chain led to no page tree.
    void ReadFactsOrRepair();
    /// A string (or a stream's decoded data) as text; `holder` is the indirect object the
    /// value belongs to, whose key decrypts it.
    TText TextOf(TPDFObject* value, const TPDFObject* holder);
    /// The UR3 dictionary and the indirect object it belongs to.
    std::pair<TPDFDictionary*, const TPDFObject*> UsageRights();

    TSmartPDFReader& m_reader;
    int32_t m_pageCount = 0;
    bool m_countMismatch = false;
    bool m_pagesRebuilt = false;
    TPDFDictionary* m_catalog = nullptr;
    TPDFIndRef* m_catalogRef = nullptr;
    TPDFDictionary* m_info = nullptr;
    TPDFIndRef* m_infoRef = nullptr;
    TPDFDictionary* m_pagesRoot = nullptr;
    TPDFIndRef* m_pagesRef = nullptr;
    TPDFDictionary* m_encrypt = nullptr;
    TPDFDictionary* m_acroForm = nullptr;
    TBytes m_password;
    int32_t m_formFieldCount = 0;
    TSmartPDFCrypt m_crypt;
};

/// Number of items BuildFileInfoItems gives.
inline constexpr int kFileInfoItemCount = 32;

/// The 32 information items of a probed file, in this order: file name without folder; file
/// size; Info Author, Title, Subject, Keywords, Creator, Producer; header version; page count;
/// CreationDate; ModDate; an empty item; "None", "Owner" or "User"; "Yes" and the usage-rights
/// name or "No" and an empty item; four empty items; SecurityCode 0 to 10; the number of form
/// fields. Texts are UTF-8, numbers decimal. `fileName` is UTF-8; its folder part is dropped.
TLumoraStringList BuildFileInfoItems(std::string_view fileName, int64_t fileSize,
                                     TSmartPDFInfo& info);

/// Outcome codes of a probe, the façade's LastError values.
enum : int32_t
{
    kSmartProbeOk = 0,
    /// The file does not exist, or reading it failed with an error.
    kSmartProbeFileError = 401,
    /// Encrypted, and the password opens it neither as user nor as owner, or the encryption is
    /// not usable (see TSmartProbeResult::Encryption for which).
    kSmartProbePassword = 404,
    /// No PDF header or no readable cross-reference data.
    kSmartProbeUnreadable = 409,
};

/// What a probe tells the façade.
struct TSmartProbeResult
{
    /// kSmartProbeOk or one of the error codes.
    int32_t Error = kSmartProbeOk;
    /// The encryption found (None when the probe did not get that far).
    TSmartEncryption Encryption = TSmartEncryption::None;
    /// The 32 items of BuildFileInfoItems when Error is kSmartProbeOk, else empty.
    TLumoraStringList Items;
    /// The file was damaged: its objects were found by a scan of the whole file.
    bool Repaired = false;
    /// The encryption dictionary in words, when the file is encrypted.
    TBytes EncryptionDescription;
    /// The page tree's /Count differs from the pages found (TSmartPDFInfo::CountMismatch).
    bool CountMismatch = false;
    /// The page tree is lost; the page count is that of the loose page objects.
    bool PagesRebuilt = false;

    bool Ok() const { return Error == kSmartProbeOk; }
    /// Encrypted in a way no password can open (as opposed to a wrong password).
    bool UnsupportedEncryption() const
    {
        return Encryption == TSmartEncryption::Unsupported ||
               Encryption == TSmartEncryption::NoVersion;
    }
};

/// Probes the file at `path` with `password`: opens it for reading (other writers denied),
/// reads what the items need and closes it. Never throws.
TSmartProbeResult ProbeFile(const TText& path, std::string_view password);
/// The same over an open source; `fileName` (UTF-8) only names the file in the items.
TSmartProbeResult ProbeSource(TSmartByteSource& source, std::string_view fileName,
                              std::string_view password);

} // namespace lumora
