#pragma once

// One PDF document in memory: the bytes it was loaded from, its table of lazily parsed indirect
// objects, its trailer and the structure that owns every object.

#include "LumoraEncrypt.h"
#include "LumoraRepair.h"
#include "LumoraSortedUniqueIntegerList.h"
#include "LumoraStructure.h"
#include "LumoraTypes.h"
#include "LumoraXRef.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace lumora {

class TPDFDocument;

/// One indirect object of a document. It starts as an extent of the source bytes (or a slot of
/// an object stream) and holds its parsed value from the first access on.
class TObjectStreamPrefetch;

struct TPDFIndObj
{
    TPDFDocument* Owner = nullptr;
    int32_t ObjectNumber = 0;
    int32_t Generation = 0;
    /// `Value` has been parsed or set.
    bool Loaded = false;
    /// Owned by the document's structure; null until loaded.
    TPDFObject* Value = nullptr;
    /// Offset of the object's text in the source bytes; 0 means no source text.
    int32_t SourceStart = 0;
    int32_t SourceLength = 0;
    /// The value is held decrypted while the document stays encrypted.
    bool Decrypted = false;
    /// The lazy decryption has reached this object and followed its references.
    bool TreeDecrypted = false;
    /// The object lives in an object stream.
    bool Compressed = false;
    int32_t StreamNumber = 0;
    int32_t StreamIndex = 0;
    /// Set while the value is being parsed, so that a chain leading back here ends.
    bool Loading = false;

    /// The value is clear text in a document that stays encrypted: decrypted already, or made
    /// by the library (no source text, not from an object stream).
    bool HoldsClearText() const { return Decrypted || (!Compressed && SourceStart == 0); }
};

/// One cross-reference entry as loading stored it.
struct TPDFXRefEntry
{
    int32_t ObjectNumber = 0;
    int32_t Generation = 0;
    /// Position of the object's header in the source bytes; 0 for compressed objects.
    int32_t Offset = 0;
    bool InUse = false;
    int32_t StreamNumber = 0;
    uint32_t StreamIndex = 0;
    bool Compressed = false;
};

/// The PDF date text of `when` in the local time zone: "D:YYYYMMDDHHmmSS" followed by "Z" at
/// UTC, else by +hh'mm' or -hh'mm' (ISO 32000-1 7.9.4), the daylight saving bias included.
TBytes PDFDateText(std::time_t when);

/// Writes `bytes` as the file `path` the way TPDFDocument::SaveToFile does: into a new file
/// beside it, renamed into place when complete, so that `path` only ever holds the whole of
/// `bytes` (an existing file stays as it was on failure). False on any failure (errno tells).
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

/// A PDF document: loading (header, cross-reference chain, object table, lazy objects, object
/// streams), the table operations the rest of the library builds on, the writer and the
/// standard security handler's part in loading and saving.
class TPDFDocument
{
  public:
    TPDFDocument();
    virtual ~TPDFDocument();
    TPDFDocument(const TPDFDocument&) = delete;
    TPDFDocument& operator=(const TPDFDocument&) = delete;

    // --- Loading -------------------------------------------------------------------------

    /// Loads a whole file held in `bytes`. On failure the document is left empty and false is
    /// returned; `NeedsPassword` tells whether the page tree could not be reached.
    bool LoadFromBytes(TBytes bytes);
    /// Reads the whole stream into memory, then as LoadFromBytes.
    bool LoadFromStream(std::istream& stream);
    /// Reads the whole file into memory, then as LoadFromBytes; false when it cannot be read.
    bool LoadFromFile(const std::filesystem::path& path);
    /// The loading sequence over `text` with the one retry after leading bytes before "%PDF-".
    /// Errors are caught; false leaves the document empty.
    bool LoadFromText(TBytes text);

    /// Takes the version from the header in the first 1024 bytes; false without a header.
    bool ReadHeader();
    /// Walks the cross-reference chain from the last startxref, storing the first entry met per
    /// object number and keeping the newest trailer.
    bool ReadCrossReference();
    /// Turns the stored entries into the object table, in file order.
    void BuildObjectTable();
    /// Flags a linearized file and empties its linearization dictionary.
    void DetectLinearized();
    /// Parses the object on first access; its value afterwards (null when it is being loaded
    /// further up the stack or the load chain is too deep).
    TPDFObject* LoadObject(TPDFIndObj& object);
    /// The text of an object held in an object stream, "n g obj" header included; a text that
    /// parses as null when the object stream cannot give it.
    TBytes CompressedObjectText(const TPDFIndObj& object);

    // --- Object table ----------------------------------------------------------------------

    /// Halving search of the number index (generation not compared); null when absent.
    TPDFIndObj* FindObject(int32_t number) const;
    /// FindObject, then its value, loading it first.
    TPDFObject* ResolveObject(int32_t number);
    /// Makes `value` a new indirect object numbered above every number present.
    TPDFIndObj* AddObject(TPDFObject* value);
    /// AddObject, then a new reference to it.
    TPDFIndRef* AddIndirect(TPDFObject* value);
    /// While `record` is set, the number of every object loaded from the source text is appended
    /// to it; null stops recording.
    void RecordLoads(std::vector<int32_t>* record) { m_loadRecord = record; }
    /// Frees the values of the listed objects (numbers recorded by RecordLoads) and lets them be
    /// parsed again from the source text on their next use, so that a document copied from part
    /// by part does not end up holding all of itself. An object stays loaded when something
    /// else holds its value (a container, as a page holds resources made explicit), when it is
    /// a page, a page tree node or an object stream, when it has no source text, and in a
    /// document that is or was encrypted (its values differ from its text). Gives the number
    /// of objects freed.
    int UnloadObjects(const std::vector<int32_t>& numbers);
    /// The value of object `number` parsed from the source text straight into `into` (another
    /// document's structure), without loading it here: the tree a load followed by
    /// TPDFStructure::CloneObject into `into` would give, not marked indirect. Null, with
    /// nothing made, when that way does not apply: the object is loaded or being loaded, has no
    /// source text, or the document is or was encrypted (its values differ from its text).
    /// What the parse needs of this document (an object stream, an indirect /Length) is loaded
    /// as usual.
    TPDFObject* ParseUnloadedInto(int32_t number, TPDFStructure& into);
    /// A number no other document of the process has had, renewed whenever parsed objects may
    /// have been freed (a load, ClearDocument, UnloadObjects freeing any). What is kept about
    /// this document's objects between uses (render caches) is valid while it stays the same.
    uint64_t ObjectsStamp() const { return m_objectsStamp; }
    void RebuildNumberIndex();
    /// Frees every object and all state; leaves an empty trailer, no page tree root and no
    /// encryption state.
    void ClearDocument();

    int ObjectCount() const { return static_cast<int>(m_objects.size()); }
    /// Null outside 0..ObjectCount()-1. Table order: file order for loaded objects.
    TPDFIndObj* ObjectAt(int index) const;

    // --- Document parts --------------------------------------------------------------------

    /// The trailer /Root resolved; when it is not a dictionary a new empty one is made
    /// indirect and set as /Root.
    TPDFDictionary* GetCatalog();
    /// The catalog's /Pages resolved, when it is a dictionary.
    TPDFDictionary* GetPagesRoot();
    /// The trailer /Info resolved; when it is not a dictionary a new empty one is made indirect
    /// and set as /Info.
    TPDFDictionary* GetInfo();
    /// Sets one Info entry to `text` as a PDF text string. An existing string keeps its form
    /// (literal or hexadecimal). Nothing happens while the document is encrypted.
    void SetInfoText(std::string_view key, const TText& text);
    /// The trailer's /ID array; when it is missing, a new one of two equal MD5 digests.
    TPDFArray* EnsureId();

    // --- Blank document and writing ------------------------------------------------------

    /// Clears the document and builds a one-page PDF 1.4 document (catalog, page tree root, a
    /// letter-sized page, an empty Info dictionary, a new /ID). False when that failed.
    bool CreateBlank();
    /// Writes the whole document with one classic cross-reference table: touched objects
    /// re-serialized, untouched ones copied byte for byte, object streams' members as ordinary
    /// objects. In a document that stays encrypted, values held in the clear (decrypted, or
    /// made by the library) are written encrypted and stay clear in memory. False when anything
    /// failed; what was written stays in the stream.
    bool SaveToStream(std::ostream& stream);
    /// SaveToStream into memory; empty on failure.
    TBytes SaveToBytes();
    /// Writes a complete file next to `path` and renames it into place once it is flushed to
    /// disk, so that `path` only ever holds a complete document (an existing file, the one the
    /// document was loaded from included, stays as it was on failure). False on any failure.
    bool SaveToFile(const std::filesystem::path& path);

    // --- Security --------------------------------------------------------------------------

    /// 0 not encrypted, 1 encrypted with a configuration the standard handler supports, 2 any
    /// other /Encrypt. Read once; read again after RemoveEncryption and ClearDocument.
    int EncryptionKind();
    /// Checks `password` as user, then as owner password; on success the password and the file
    /// key are remembered, otherwise no password is.
    bool UnlockWithPassword(std::string_view password);
    /// With a supported encryption and an accepted password: decrypts every object and drops
    /// /Encrypt with the encryption dictionary, so the document is held (and saved) in the
    /// clear. False when there was nothing to remove or no password was accepted.
    bool RemoveEncryption();
    /// For a document that stays encrypted: decrypts object `number` and every object reached
    /// from it through references (in dictionaries, arrays and stream dictionaries), once
    /// each. Does nothing without an accepted password and file key.
    void DecryptObjectTree(int32_t number);
    const TPDFSecurityHandler& Security() const { return m_security; }

    TPDFStructure& Structure() { return m_structure; }
    TPDFDictionary* Trailer() const { return m_trailer; }
    const TBytes& Version() const { return m_version; }
    const TBytes& SourceBytes() const { return m_source; }
    const std::vector<TPDFXRefEntry>& XRefEntries() const { return m_xrefEntries; }
    /// Highest object number met in any cross-reference entry of the last load.
    int32_t HighestNumberSeen() const { return m_highestNumber; }
    bool IsLinearized() const { return m_linearized; }
    /// True when the last load stopped because the page tree root of an encrypted file could
    /// not be reached (an unencrypted file without one is damaged, not protected).
    bool NeedsPassword() const { return m_needsPassword; }
    /// True when the file had no usable page tree and the last load made one from the page
    /// objects it holds, in file order.
    bool PagesRebuilt() const { return m_pagesRebuilt; }
    /// True when the last load took anything from the table rebuilt by scanning the file:
    /// the whole table (the cross-reference chain could not be read, or led to no page tree)
    /// or single objects whose cross-reference offset did not hold their header.
    bool Repaired() const { return m_repaired; }
    /// Byte size of the loaded source, after a save of the written document.
    int32_t Size() const { return m_size; }
    /// Length unit of the document's coordinates, in points.
    double UnitFactor() const { return m_unitFactor; }

    /// The password tried while loading (the empty password included), or none.
    void SetOpenPassword(std::optional<TBytes> password) { m_openPassword = std::move(password); }
    const TText& FileName() const { return m_fileName; }
    void SetFileName(TText name) { m_fileName = std::move(name); }

    // --- Pages ----------------------------------------------------------------------------

    /// The page tree over the /Pages root: made by loading and CreateBlank (page 1 selected),
    /// an empty tree before that.
    class TPDFPageTree& PageTree();
    /// The page tree's count.
    int32_t PageCount();
    /// Copies the pages of `source` that `rangeText` names ("1,3,5-9") into this document, a
    /// blank one just made, with everything they need. False when the text names no page.
    bool CopyPagesFrom(TPDFDocument& source, std::string_view rangeText);
    /// The 1-based index of the page `ref` names, comparing it with the /Kids reference of
    /// every page in turn; 0 when none matches.
    int32_t FindPageIndex(const TPDFIndRef& ref);
    /// Replaces the page tree by an empty one; ClearDocument calls this, since the tree points
    /// into the structure it frees.
    void ResetPageTree();

  private:
    struct TPageTreeDeleter
    {
        void operator()(TPDFPageTree* tree) const;
    };
    std::unique_ptr<TPDFPageTree, TPageTreeDeleter> m_pageTree;
    void MakePageTree(TPDFDictionary* root);

  protected:
    // Steps of the loading sequence that belong to the security handler and the page tree.

    /// After the object table exists: when an open password was handed over, unlock with it
    /// and remove the encryption; a document that stays encrypted is unlocked with the empty
    /// password, so that the page tree can be read when that opens it. False fails the load.
    virtual bool ApplyOpenPassword();
    /// Builds the page tree on the /Pages root and selects page 1.
    virtual void BuildPageTree();
    /// After every load, successful or not: unlock with the empty password so that a document
    /// still encrypted decrypts lazily when that opens it.
    virtual void UnlockWithEmptyPassword();
    /// Before an object stream of a still encrypted document is decoded: decrypt its stream
    /// object alone and mark it decrypted.
    virtual void DecryptObjectStream(TPDFIndObj& object);

  private:
    bool RunLoadSequence(bool allowRepair);
    void BindStructureHooks();
    void ResetLoadingState();
    /// ClearDocument but for the source bytes, the version and the scan made of them.
    void ResetObjects();
    /// Gives the document a new ObjectsStamp.
    void RenewObjectsStamp();
    /// The scan of the source bytes, made on first use, with the members of its object
    /// streams (decrypted when the document is encrypted and a password opens it); null when
    /// the bytes hold no object.
    TPDFRepairScanner* RepairScan();
    /// Replaces the object table and the trailer by the scan's.
    bool RebuildObjectTable();
    void InstallRepairTable(const TPDFRepairScanner& scan);
    /// Points objects whose extent does not start with their own header at their definition
    /// in the scan.
    void MendObjectOffsets();
    void RebuildPagesRoot();
    void OnXRefEntry(int32_t number, int64_t field2, char type, int64_t field3);
    void OnTrailer(const TBytes& text);
    void OnSectionStart(int64_t offset);
    void RepairShiftedTable();
    TPDFObject* ParseIndirectText(const TPDFIndObj& object, std::string_view text);
    /// The value of an object from the text after its "n g obj" header.
    TPDFObject* ParseIndirectBody(const TPDFIndObj& object, std::string_view body);
    /// Where the content of its object stream holds a compressed object (valid while the
    /// object stream stays loaded); false when the object stream cannot give it.
    bool CompressedObjectBody(const TPDFIndObj& object, std::string_view& body);
    TPDFObject* MakeStreamIfAny(TPDFDictionary* dict, std::string_view text, size_t dictEnd);
    /// MakeStreamIfAny for a dictionary of `structure`, which makes the stream.
    TPDFObject* MakeStreamIfAny(TPDFStructure& structure, TPDFDictionary* dict,
                                std::string_view text, size_t dictEnd);
    bool StreamLength(const TPDFDictionary* dict, int64_t& length);
    TPDFObjectStream* ObjectStreamCache(TPDFIndObj& streamObject);
    /// Starts decoding the object streams on a helper thread (TObjectStreamPrefetch) when the
    /// document has enough of them and is not encrypted; StopObjectStreamPrefetch ends it.
    void StartObjectStreamPrefetch();
    void StopObjectStreamPrefetch();
    void WriteDocument(std::ostream& stream);
    const TPDFStream* ObjectText(TPDFIndObj& object, bool encrypted, TBytes& text);
    void DropEncryptionDictionary();

    TBytes m_version;
    TBytes m_source;
    TPDFStructure m_structure;
    std::vector<std::unique_ptr<TPDFIndObj>> m_objects;
    // Number index: object numbers ascending and the table positions they belong to.
    std::vector<int32_t> m_indexNumbers;
    std::vector<int32_t> m_indexPositions;
    std::vector<TPDFXRefEntry> m_xrefEntries;
    TPDFDictionary* m_trailer = nullptr;
    std::vector<std::unique_ptr<TPDFObjectStream>> m_objectStreams;
    /// Object stream contents decoded ahead while loading; kept until taken or the objects
    /// are reset.
    std::unique_ptr<TObjectStreamPrefetch> m_prefetch;
    std::optional<TBytes> m_openPassword;
    bool m_needsPassword = false;
    bool m_linearized = false;
    double m_unitFactor = 1.0;
    int32_t m_nextNumberHint = 0;
    TText m_fileName;
    int32_t m_size = 0;
    TPDFSecurityHandler m_security;

    // Loading state.
    TLmrSortedUniqueIntegerList m_seenNumbers;
    std::vector<int64_t> m_sectionOffsets;
    int32_t m_highestNumber = 0;
    bool m_trailerTaken = false;
    int m_loadDepth = 0;
    std::vector<int32_t>* m_loadRecord = nullptr;
    uint64_t m_objectsStamp = 0;
    /// RemoveEncryption decrypted the values in memory.
    bool m_decryptedInMemory = false;
    std::unique_ptr<TPDFRepairScanner> m_repair;
    bool m_repairScanned = false;
    bool m_repaired = false;
    bool m_pagesRebuilt = false;
};

} // namespace lumora
