#pragma once

// TLumora: the single object through which the application uses the PDF library. It holds the
// open documents, one of them selected; page, extraction and save operations work on the
// selected document. Operations report failure through their result and LastError and never
// throw.

#include "LumoraTypes.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumora {

class TPDFDocument;
class TPDFNavigationIndex;
class TPDFPageRenderCache;
class TLumoraStringList;
class TLumoraCaseSensitiveStringList;

/// LastError codes.
enum : int32_t
{
    kErrNone = 0,
    /// GetFileInfo: the file does not exist, or reading it failed.
    kErrFileRead = 401,
    /// GetFileInfo: encrypted, and the password opens it neither as user nor as owner, or the
    /// encryption cannot be opened by any password (LastEncryptionKind tells which).
    kErrPassword = 404,
    /// GetFileInfo: no PDF header or no readable cross-reference data.
    kErrUnreadable = 409,
    /// ExtractPages, ExtractPageRanges: no page was copied.
    kErrNoPageCopied = 412,
    /// SaveToString: writing the document gave no bytes.
    kErrEmptyOutput = 999,
};

/// Warnings of LastLoadWarnings: bit flags, each something the file got wrong that the load
/// mended and the user should be told about.
enum : uint32_t
{
    kLoadWarningNone = 0,
    /// The page tree's /Count differs from the pages a walk of the tree finds. The pages found
    /// are the document's pages (GetPageCount); no page is invented for the claim.
    kLoadWarningPageCount = 1,
    /// The file's page tree is lost: the page list was rebuilt from the page objects the file
    /// still holds, in file order (their order and number may differ from the original).
    kLoadWarningPagesRebuilt = 2,
};

/// Image formats of RenderPageToFile.
enum : int32_t
{
    kFormatJPEG = 1,
};

/// Encryption kinds of LastEncryptionKind.
enum : int32_t
{
    /// Not encrypted (or not probed yet).
    kEncryptionNone = 0,
    /// The standard security handler in a configuration the library decrypts (RC4 40 to 128
    /// bits, AES-128, AES-256): the right password opens it.
    kEncryptionSupported = 1,
    /// Encrypted in a way no password opens here (other security handlers, crypt filters of
    /// different methods or the None method, an encryption dictionary without a usable /V).
    /// LastEncryptionText says what the file uses.
    kEncryptionUnsupported = 2,
};

/// One outline item of GetOutline.
struct TLumoraOutlineItem
{
    /// The title as UTF-8.
    TBytes Title;
    /// 1 for the top level.
    int32_t Level = 1;
    /// The page the item leads to; 0 when it leads to no page of the document.
    int32_t Page = 0;
};

class TLumora
{
  public:
    /// Empty lists, no open password, a blank document added and selected (page 1).
    TLumora();
    ~TLumora();
    TLumora(const TLumora&) = delete;
    TLumora& operator=(const TLumora&) = delete;

    /// The Producer and Creator text of new documents: "Lumora Library 7.26 (<maker's web
    /// address>)", the address being the build setting LUMORA_MAKER_URL.
    static TBytes ProducerText();

    /// A blank one-page document with Producer, Creator, CreationDate and ModDate, added and
    /// selected (page 1); null when making it failed.
    TPDFDocument* NewDocument();
    /// File names are UTF-8 (UTF-16BE behind FE FF). 1 loaded and selected, 2 needs a
    /// password, 0 failure (the selection does not change). The document remembers the name.
    int LoadFromFile(std::string_view fileName);
    /// As LoadFromFile over the whole of `stream`.
    int LoadFromStream(std::istream& stream);
    /// The bytes are a whole PDF file. 1 loaded and selected, 0 failure.
    int LoadFromString(const TBytes& bytes);
    /// Sets ModDate and writes the selected document; false when the file cannot be written.
    bool SaveToFile(std::string_view fileName);
    /// Sets ModDate and writes the selected document into memory; empty sets kErrEmptyOutput.
    TBytes SaveToString();
    /// Writes bytes of SaveToString as the file `fileName` the way SaveToFile writes (a complete
    /// file renamed into place); false when the file cannot be written (errno tells why). Uses
    /// no document, so one thread may write what others made.
    static bool WriteBytesToFile(std::string_view fileName, const TBytes& bytes);

    /// 0 when `document` is not one of this object's documents (nothing changes), else it is
    /// selected and 1 is returned.
    int SelectDocument(TPDFDocument* document);
    TPDFDocument* SelectedDocument() const { return m_selected; }
    /// Frees `document` (1), or returns 0 when it is not one of this object's. Removing the only
    /// document first adds a new blank one; removing the selected one selects its predecessor
    /// (the second document when it was the first).
    int RemoveDocument(TPDFDocument* document);
    /// Takes `document` out of this object's list (as RemoveDocument does, without freeing it)
    /// and hands it over; null when it is not one of this object's. The document depends on
    /// nothing of this object, so another TLumora may adopt it, on another thread.
    std::unique_ptr<TPDFDocument> DetachDocument(TPDFDocument* document);
    /// Adds a detached document to the list and selects it; gives it back.
    TPDFDocument* AdoptDocument(std::unique_ptr<TPDFDocument> document);
    /// The document an extraction of `count` pages starts from: a blank document as
    /// NewDocument makes it, given placeholder pages for the `count` pages to come. It depends
    /// on no TLumora, so it can be made on another thread ahead of the extraction (see
    /// SetExtractionTarget). Null when it cannot be made.
    static std::unique_ptr<TPDFDocument> MakeExtractionTarget(int32_t count);
    /// Hands the next ExtractPages or ExtractPageRanges a document made by MakeExtractionTarget
    /// for `count` pages. It is used when that extraction copies `count` pages (the result is
    /// then the same as without it) and dropped otherwise; only the next extraction sees it.
    void SetExtractionTarget(std::unique_ptr<TPDFDocument> target, int32_t count);
    /// Number of documents held; never 0.
    int DocumentCount() const { return static_cast<int>(m_documents.size()); }

    int32_t GetPageCount() const;
    /// Size of the selected page's media box in points.
    double GetPageWidth() const;
    double GetPageHeight() const;
    /// Selects page `index` of the selected document (an index outside 1..GetPageCount keeps
    /// the current page); true when `index` is now the selected page.
    bool SelectPage(int32_t index);
    int32_t SelectedPage() const;

    /// Copies `count` pages from 1-based `start` into a new document, added and selected. A
    /// start beyond the last page copies the last page; a count reaching past the end stops at
    /// the last page; a count below 1 copies nothing. 0 (kErrNoPageCopied) when nothing was
    /// copied: the source stays selected.
    int ExtractPages(int32_t start, int32_t count);
    /// Copies the pages named by a range text ("1,3,5-9") into a new document, as ExtractPages.
    int ExtractPageRanges(std::string_view rangeText);
    /// With `keep` set, ExtractPages and ExtractPageRanges also give the new document the
    /// navigation of the copied pages: the outline items leading to them (with their
    /// ancestors), named destinations of its links made explicit, page labels, and the source's
    /// Title, Author, Subject, Keywords, Creator, language, viewer preferences, page mode and
    /// layout and XMP metadata. The source's outline is read once. Off at construction.
    void SetKeepNavigation(bool keep) { m_keepNavigation = keep; }
    bool KeepNavigation() const { return m_keepNavigation; }
    /// The selected document's outline, items in reading order (depth first).
    std::vector<TLumoraOutlineItem> GetOutline();
    /// With `throughText`, ExtractPages and ExtractPageRanges copy every value through its
    /// serialization and write and read back the new document, as extraction used to; the
    /// outputs are the same bytes, made more slowly. Off at construction; kept to compare.
    void SetCopyThroughText(bool throughText) { m_copyThroughText = throughText; }
    /// Stores every content stream of every page of the selected document Flate-compressed,
    /// unless it already has exactly one FlateDecode filter. Keeps the selected page. Returns 1.
    int CompressPageContents();
    /// Renders page `page` (clamped to 1..GetPageCount) into the file `fileName` at `dpi` in
    /// `format` (0 BMP, 1 JPEG, 5 PNG; other codes leave an empty file). 1 rendered: an error in
    /// the page's content still writes the partial page and leaves its text in RenderMessage.
    /// 0 nothing rendered: no renderer is registered (RegisterLumoraRenderer) or the document
    /// has no pages; the file is left as it was before the call, and a file the call created is
    /// removed. 2 the file could not be created. Fonts and images of the document are kept for
    /// the next page rendered (within fixed memory bounds) until the document changes.
    int RenderPageToFile(int32_t dpi, int32_t page, std::string_view fileName, int32_t format);
    /// The last rendering error's text; empty when the last render had none.
    const TBytes& RenderMessage() const { return m_renderMessage; }
    /// Throws away what page renders kept of the selected document (parsed fonts, decoded
    /// images); the next render starts from scratch. Loads and removals do this by themselves.
    void DropRenderCache();

    /// Every later load tries `password` (the empty one included). Returns 1.
    int SetOpenPassword(std::string_view password);
    /// The quick probe: 32 information items, or null (LastError says why). Item 30 (the last
    /// security code) names the cipher: 7 RC4 40-bit, 8 RC4 longer keys, 12 AES-128,
    /// 13 AES-256. Files whose pages are in the clear (only embedded files encrypted) are
    /// listed without their password. The list stays
    /// owned by this object; hand it back with ReleaseFileInfo.
    TLumoraStringList* GetFileInfo(std::string_view fileName, std::string_view password);
    /// Frees a list of GetFileInfo: 1, or 0 for null or a list that is not outstanding.
    int ReleaseFileInfo(TLumoraStringList* list);
    /// The encryption the last GetFileInfo found (kEncryptionNone, kEncryptionSupported or
    /// kEncryptionUnsupported), also when it failed with kErrPassword: a 404 with
    /// kEncryptionUnsupported means no password can open the file, with kEncryptionSupported
    /// that the password was wrong. kEncryptionNone when the probe could not read that far.
    int32_t LastEncryptionKind() const { return m_lastEncryptionKind; }
    /// What the encryption of the file of the last GetFileInfo asks for, in words, for the
    /// message about an encryption no password opens, e.g. "security handler /Adobe.PubSec,
    /// V 4, R 4, strings DefaultCryptFilter (None)"; empty for a file without encryption.
    const TBytes& LastEncryptionText() const { return m_lastEncryptionText; }
    /// True when the last load (LoadFromFile, LoadFromStream, LoadFromString) or GetFileInfo
    /// had to rebuild a damaged file's object table to read it.
    bool LastLoadRepaired() const { return m_lastLoadRepaired; }
    /// The kLoadWarning... flags of the last load or GetFileInfo (kLoadWarningNone when there
    /// was nothing to warn about, or the load failed).
    uint32_t LastLoadWarnings() const { return m_lastLoadWarnings; }

    int32_t LastError() const { return m_lastError; }

  private:
    /// NewDocument without the LastError reset.
    TPDFDocument* AddBlankDocument();
    /// The document AddBlankDocument adds; null when it cannot be made.
    static std::unique_ptr<TPDFDocument> MakeBlankDocument();
    /// Loads `bytes` into a new document: 1 added and selected, 2 needs a password, 0 failure.
    int LoadDocument(TBytes bytes, const TText& fileName);
    /// The extraction shared by ExtractPages and ExtractPageRanges.
    int ExtractRanges(std::string_view rangeText);
    /// The navigation index of `document`, read on first use and dropped with the document.
    TPDFNavigationIndex& NavigationIndex(TPDFDocument& document);
    void SetModDate();

    std::vector<std::unique_ptr<TPDFDocument>> m_documents;
    TPDFDocument* m_selected = nullptr;
    std::vector<std::unique_ptr<TLumoraStringList>> m_infoLists;
    int32_t m_lastError = kErrNone;
    int32_t m_lastEncryptionKind = kEncryptionNone;
    TBytes m_lastEncryptionText;
    bool m_lastLoadRepaired = false;
    uint32_t m_lastLoadWarnings = kLoadWarningNone;
    /// Empty: no password (different from the empty password).
    std::optional<TBytes> m_openPassword;
    int32_t m_jpegQuality = 75;
    double m_resolutionFactor = 1.0;
    TBytes m_renderMessage;
    bool m_keepNavigation = false;
    bool m_copyThroughText = false;
    /// SetExtractionTarget's document and its page count.
    std::unique_ptr<TPDFDocument> m_extractionTarget;
    int32_t m_extractionTargetCount = 0;
    std::unordered_map<const TPDFDocument*, std::unique_ptr<TPDFNavigationIndex>> m_navigation;
    /// What page renders keep for the next page of the same document (fonts, images, the
    /// raster); made for m_renderCacheDocument as its ObjectsStamp was m_renderCacheStamp, and
    /// made anew when either differs.
    std::unique_ptr<TPDFPageRenderCache> m_renderCache;
    const TPDFDocument* m_renderCacheDocument = nullptr;
    uint64_t m_renderCacheStamp = 0;
};

/// One-time initialisation at program start, before any TLumora is made: builds the sorted list
/// of the standard Latin glyph names. Thread-safe; later calls do nothing.
void InitializeLumoraLibrary();

/// The 229 glyph names of the Latin character set (ISO 32000-1 Annex D.2) as a case-sensitive
/// sorted list; each item's object is its `const TLatinGlyph*` (LumoraLatinCharset.h). Runs
/// InitializeLumoraLibrary when it has not run yet. Read-only afterwards.
const TLumoraCaseSensitiveStringList& StandardLatinGlyphNames();

} // namespace lumora
