#include "Lumora.h"

#include "LumoraDocument.h"
#include "LumoraError.h"
#include "LumoraExtra.h"
#include "LumoraNavigation.h"
#include "LumoraPageExtraction.h"
#include "LumoraPageRendering.h"
#include "LumoraPageTree.h"
#include "LumoraSmartAccess.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <filesystem>
#include <istream>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>

#ifndef LUMORA_MAKER_URL
#define LUMORA_MAKER_URL "https://www.brenmoor.com"
#endif

namespace lumora {

namespace {

constexpr std::string_view kProducerName = "Lumora Library 7.26";

std::filesystem::path ToPath(const TText& name)
{
    return std::filesystem::path(TextToFileName(name));
}

// True when a document holds an embedded file stream (ISO 32000-1 7.11.4).
bool HoldsEmbeddedFile(const TPDFDocument& document)
{
    for (int i = 0; i < document.ObjectCount(); ++i) {
        const TPDFIndObj* object = document.ObjectAt(i);
        const auto* stream = object ? AsKind<TPDFStream>(object->Value) : nullptr;
        if (stream && stream->Dictionary()->GetTypeName() == "EmbeddedFile")
            return true;
    }
    return false;
}

TText NowAsPDFDate()
{
    return Utf8ToText(PDFDateText(std::time(nullptr)));
}

// The whole file through one open handle that denies other writers while it is read.
bool ReadWholeFile(const TText& name, TBytes& bytes)
{
    TLumoraWideFileStream file(name, TLumoraWideFileStream::kFileOpenRead |
                                         TLumoraWideFileStream::kFileShareDenyWrite);
    const int64_t size = file.Size();
    if (size < 0 || static_cast<uint64_t>(size) > bytes.max_size())
        return false;
    bytes.resize(static_cast<size_t>(size));
    size_t done = 0;
    while (done < bytes.size()) {
        const size_t got = file.Read(bytes.data() + done, bytes.size() - done);
        if (got == 0)
            break;
        done += got;
    }
    // A file that shrank while it was read is taken as far as it went.
    bytes.resize(done);
    return true;
}

int32_t EncryptionKindOf(TSmartEncryption encryption)
{
    switch (encryption) {
    case TSmartEncryption::None:
        return kEncryptionNone;
    case TSmartEncryption::Standard:
        return kEncryptionSupported;
    case TSmartEncryption::Unsupported:
    case TSmartEncryption::NoVersion:
        break;
    }
    return kEncryptionUnsupported;
}

} // namespace

// --- Life cycle and documents ------------------------------------------------------------------

TLumora::TLumora()
{
    if (!AddBlankDocument()) {
        // The list is never empty: even a blank document that could not be built is kept.
        m_documents.push_back(std::make_unique<TPDFDocument>());
        m_selected = m_documents.back().get();
    }
}

TLumora::~TLumora() = default;

TBytes TLumora::ProducerText()
{
    return TBytes(kProducerName) + " (" + LUMORA_MAKER_URL + ")";
}

TPDFDocument* TLumora::NewDocument()
{
    m_lastError = kErrNone;
    return AddBlankDocument();
}

std::unique_ptr<TPDFDocument> TLumora::MakeBlankDocument()
{
    try {
        auto document = std::make_unique<TPDFDocument>();
        if (!document->CreateBlank())
            return nullptr;
        const TText producer = Utf8ToText(ProducerText());
        const TText now = NowAsPDFDate();
        document->SetInfoText("Producer", producer);
        document->SetInfoText("Creator", producer);
        document->SetInfoText("CreationDate", now);
        document->SetInfoText("ModDate", now);
        return document;
    } catch (const std::exception&) {
        return nullptr;
    }
}

TPDFDocument* TLumora::AddBlankDocument()
{
    std::unique_ptr<TPDFDocument> document = MakeBlankDocument();
    if (!document)
        return nullptr;
    try {
        m_documents.push_back(std::move(document));
    } catch (const std::exception&) {
        return nullptr;
    }
    m_selected = m_documents.back().get();
    return m_selected;
}

std::unique_ptr<TPDFDocument> TLumora::MakeExtractionTarget(int32_t count)
{
    if (count < 1)
        return nullptr;
    std::unique_ptr<TPDFDocument> document = MakeBlankDocument();
    if (!document)
        return nullptr;
    try {
        AddPlaceholderPages(*document, count);
    } catch (const std::exception&) {
        return nullptr;
    }
    return document;
}

void TLumora::SetExtractionTarget(std::unique_ptr<TPDFDocument> target, int32_t count)
{
    m_extractionTarget = std::move(target);
    m_extractionTargetCount = m_extractionTarget ? count : 0;
}

int TLumora::SelectDocument(TPDFDocument* document)
{
    const auto it = std::find_if(m_documents.begin(), m_documents.end(),
                                 [document](const auto& held) { return held.get() == document; });
    if (!document || it == m_documents.end())
        return 0;
    // No fonts are added through the façade, so there is no selected font to refresh.
    m_selected = document;
    return 1;
}

std::unique_ptr<TPDFDocument> TLumora::DetachDocument(TPDFDocument* document)
{
    auto it = std::find_if(m_documents.begin(), m_documents.end(),
                           [document](const auto& held) { return held.get() == document; });
    if (!document || it == m_documents.end())
        return nullptr;
    std::unique_ptr<TPDFDocument> detached = std::move(*it);
    // The list keeps its slot until the removal below, which selects a neighbour (or a new
    // blank document) and drops the slot without freeing anything.
    it->reset(new TPDFDocument());
    TPDFDocument* placeholder = it->get();
    if (m_selected == document)
        m_selected = placeholder;
    m_navigation.erase(document);
    if (document == m_renderCacheDocument)
        DropRenderCache();
    RemoveDocument(placeholder);
    return detached;
}

TPDFDocument* TLumora::AdoptDocument(std::unique_ptr<TPDFDocument> document)
{
    if (!document)
        return nullptr;
    m_documents.push_back(std::move(document));
    SelectDocument(m_documents.back().get());
    return m_selected;
}

int TLumora::RemoveDocument(TPDFDocument* document)
{
    auto it = std::find_if(m_documents.begin(), m_documents.end(),
                           [document](const auto& held) { return held.get() == document; });
    if (!document || it == m_documents.end())
        return 0;
    if (m_documents.size() == 1) {
        // The new blank document becomes the selected one (LastError is left alone).
        AddBlankDocument();
        it = m_documents.begin();
        if (m_documents.size() == 1)
            return 0; // no blank document could be made; the only document stays
    }
    if (m_selected == document) {
        const auto position = it - m_documents.begin();
        m_selected = position == 0 ? m_documents[1].get() : m_documents[size_t(position - 1)].get();
    }
    m_navigation.erase(document);
    if (document == m_renderCacheDocument)
        DropRenderCache();
    m_documents.erase(it);
    return 1;
}

// --- Loading and saving ------------------------------------------------------------------------

int TLumora::LoadDocument(TBytes bytes, const TText& fileName)
{
    m_lastLoadRepaired = false;
    m_lastLoadWarnings = kLoadWarningNone;
    try {
        auto document = std::make_unique<TPDFDocument>();
        document->SetOpenPassword(m_openPassword);
        if (!document->LoadFromBytes(std::move(bytes)))
            return document->NeedsPassword() ? 2 : 0;
        m_lastLoadRepaired = document->Repaired();
        if (document->PagesRebuilt())
            m_lastLoadWarnings |= kLoadWarningPagesRebuilt;
        else if (document->PageTree().CountMismatch())
            m_lastLoadWarnings |= kLoadWarningPageCount;
        if (!fileName.empty())
            document->SetFileName(fileName);
        m_documents.push_back(std::move(document));
        SelectDocument(m_documents.back().get());
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

int TLumora::LoadFromFile(std::string_view fileName)
{
    m_lastError = kErrNone;
    m_lastLoadRepaired = false;
    m_lastLoadWarnings = kLoadWarningNone;
    try {
        const TText name = BytesOrUtf8ToText(fileName);
        std::error_code error;
        if (name.empty() || !std::filesystem::is_regular_file(ToPath(name), error))
            return 0;
        TBytes bytes;
        if (!ReadWholeFile(name, bytes))
            return 0;
        return LoadDocument(std::move(bytes), name);
    } catch (const std::exception&) {
        return 0;
    }
}

int TLumora::LoadFromStream(std::istream& stream)
{
    m_lastError = kErrNone;
    m_lastLoadRepaired = false;
    m_lastLoadWarnings = kLoadWarningNone;
    try {
        TBytes bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        if (stream.bad())
            return 0;
        return LoadDocument(std::move(bytes), {});
    } catch (const std::exception&) {
        return 0;
    }
}

int TLumora::LoadFromString(const TBytes& bytes)
{
    m_lastError = kErrNone;
    return LoadDocument(bytes, {}) == 1 ? 1 : 0;
}

void TLumora::SetModDate()
{
    m_selected->SetInfoText("ModDate", NowAsPDFDate());
}

bool TLumora::SaveToFile(std::string_view fileName)
{
    try {
        const TText name = BytesOrUtf8ToText(fileName);
        if (name.empty())
            return false;
        SetModDate();
        return m_selected->SaveToFile(ToPath(name));
    } catch (const std::exception&) {
        return false;
    }
}

bool TLumora::WriteBytesToFile(std::string_view fileName, const TBytes& bytes)
{
    try {
        const TText name = BytesOrUtf8ToText(fileName);
        return !name.empty() && WriteFileAtomically(ToPath(name), bytes);
    } catch (const std::exception&) {
        return false;
    }
}

TBytes TLumora::SaveToString()
{
    m_lastError = kErrNone;
    TBytes bytes;
    try {
        SetModDate();
        bytes = m_selected->SaveToBytes();
    } catch (const std::exception&) {
        bytes.clear();
    }
    if (bytes.empty())
        m_lastError = kErrEmptyOutput;
    return bytes;
}

// --- Pages -------------------------------------------------------------------------------------

int32_t TLumora::GetPageCount() const
{
    try {
        return m_selected->PageCount();
    } catch (const std::exception&) {
        return 0;
    }
}

double TLumora::GetPageWidth() const
{
    try {
        return m_selected->PageTree().PageWidth() * m_selected->UnitFactor();
    } catch (const std::exception&) {
        return 0;
    }
}

double TLumora::GetPageHeight() const
{
    try {
        return m_selected->PageTree().PageHeight() * m_selected->UnitFactor();
    } catch (const std::exception&) {
        return 0;
    }
}

bool TLumora::SelectPage(int32_t index)
{
    try {
        TPDFPageTree& tree = m_selected->PageTree();
        // A document that stays encrypted decrypts lazily: the page and everything it refers
        // to are decrypted before the selection reads its content streams.
        if (m_selected->EncryptionKind() == 1 && index >= 1 && index <= tree.PageCount() &&
            tree.PageDictionary(index) && tree.LastKid() && tree.Hooks().Decrypt)
            tree.Hooks().Decrypt(tree.LastKidNumber(), tree.LastKidGeneration());
        tree.SelectPage(index);
        return tree.SelectedIndex() == index;
    } catch (const std::exception&) {
        return false;
    }
}

int32_t TLumora::SelectedPage() const
{
    return m_selected->PageTree().SelectedIndex();
}

int TLumora::CompressPageContents()
{
    const int32_t remembered = SelectedPage();
    try {
        const int32_t count = GetPageCount();
        for (int32_t i = 1; i <= count; ++i) {
            // Through the façade's selection, so that a page of a document that stays
            // encrypted is decrypted before its streams are decoded.
            SelectPage(i);
            if (m_selected->PageTree().SelectedIndex() == i)
                m_selected->PageTree().CompressContents();
        }
    } catch (const std::exception&) {
        // The pages compressed so far stay compressed; the selection is restored below.
    }
    SelectPage(remembered);
    return 1;
}

// --- Extraction --------------------------------------------------------------------------------

int TLumora::ExtractPages(int32_t start, int32_t count)
{
    m_lastError = kErrNone;
    const int64_t pages = GetPageCount();
    // A count below 1 asks for no page; the range text "s-(s+count-1)" would otherwise walk
    // backwards and copy pages nobody asked for.
    if (count < 1) {
        SetExtractionTarget(nullptr, 0);
        m_lastError = kErrNoPageCopied;
        return 0;
    }
    const int64_t first = std::min<int64_t>(start, pages);
    const int64_t last = std::min<int64_t>(first + count - 1, pages);
    return ExtractRanges(std::to_string(first) + "-" + std::to_string(last));
}

int TLumora::ExtractPageRanges(std::string_view rangeText)
{
    m_lastError = kErrNone;
    return ExtractRanges(rangeText);
}

int TLumora::ExtractRanges(std::string_view rangeText)
{
    // A document made ahead serves this extraction or none.
    std::unique_ptr<TPDFDocument> prepared = std::move(m_extractionTarget);
    const int32_t preparedCount = std::exchange(m_extractionTargetCount, 0);
    TPDFDocument* const source = m_selected;
    // A source that stays encrypted without a key (an encryption the library cannot open, or
    // no password accepted) would have its encrypted strings and streams copied into an output
    // written in the clear: unreadable pages reported as a success.
    // A source whose pages are in the clear (only its embedded files encrypted) is copied
    // without the password, as long as no embedded file comes along.
    const int kind = source->EncryptionKind();
    const bool locked = kind == 1 && source->Security().AcceptedPassword().empty();
    const bool pagesInClear = locked && source->Security().PagesInClear();
    if (kind == 2 || (locked && !pagesInClear)) {
        m_lastError = kErrNoPageCopied;
        return 0;
    }
    // A target made ahead with placeholders for as many pages as this copy lists is the
    // document AddBlankDocument and the copy's first step would make; any other is dropped.
    bool placeholdersInPlace = false;
    if (prepared && !m_copyThroughText) {
        try {
            const int32_t sourceCount = source->PageCount();
            placeholdersInPlace =
                ParseRangeList(rangeText, 1, sourceCount).size() == size_t(preparedCount);
        } catch (const std::exception&) {
            placeholdersInPlace = false;
        }
    }
    TPDFDocument* const intermediate =
        placeholdersInPlace ? AdoptDocument(std::move(prepared)) : AddBlankDocument();
    prepared.reset();
    bool copied = false;
    if (intermediate) {
        try {
            if (m_keepNavigation) {
                TPDFNavigationIndex& index = NavigationIndex(*source);
                copied = CopyPages(
                    *intermediate, *source, rangeText,
                    [&index](TPDFCopyMaps& maps, const std::vector<int32_t>& list) {
                        index.CopyInto(maps, list);
                    },
                    m_copyThroughText, placeholdersInPlace);
            } else {
                copied = CopyPages(*intermediate, *source, rangeText, {}, m_copyThroughText,
                                   placeholdersInPlace);
            }
        } catch (const std::exception&) {
            // A value that cannot be copied fails the extraction like an empty page list; the
            // intermediate document is removed below either way.
            copied = false;
        }
    }
    if (copied && pagesInClear && !source->Security().Params().FilesInClear)
        copied = !HoldsEmbeddedFile(*intermediate);
    TPDFDocument* result = copied ? intermediate : nullptr;
    if (copied && m_copyThroughText) {
        // The former way: written and read back, the loaded copy being the result.
        const TBytes bytes = SaveToString();
        copied = !bytes.empty() && LoadFromString(bytes) == 1;
        result = copied ? m_selected : nullptr;
    }
    if (copied) {
        // The copy is the result as it stands: writing it and reading it back gave the same
        // objects under the same numbers. Page 1 is selected as a load would select it (which
        // gives it its trailing marker stream first, as the loaded copy had it).
        SelectDocument(result);
        result->PageTree().SelectPage(1);
    } else {
        SelectDocument(source);
    }
    if (intermediate && intermediate != result)
        RemoveDocument(intermediate);
    if (!copied) {
        m_lastError = kErrNoPageCopied;
        return 0;
    }
    return 1;
}

TPDFNavigationIndex& TLumora::NavigationIndex(TPDFDocument& document)
{
    std::unique_ptr<TPDFNavigationIndex>& index = m_navigation[&document];
    if (!index)
        index = std::make_unique<TPDFNavigationIndex>(document);
    return *index;
}

std::vector<TLumoraOutlineItem> TLumora::GetOutline()
{
    std::vector<TLumoraOutlineItem> items;
    try {
        for (TPDFOutlineEntry& entry : NavigationIndex(*m_selected).Outline())
            items.push_back({std::move(entry.Title), entry.Level, entry.Page});
    } catch (const std::exception&) {
        // A damaged outline reads as none.
        m_navigation.erase(m_selected);
        items.clear();
    }
    return items;
}

// --- Rendering ---------------------------------------------------------------------------------

int TLumora::RenderPageToFile(int32_t dpi, int32_t page, std::string_view fileName, int32_t format)
{
    m_renderMessage.clear();
    const int32_t remembered = SelectedPage();
    int result = 0;
    try {
        const TText name = BytesOrUtf8ToText(fileName);
        const int32_t count = GetPageCount();
        page = std::clamp(page, 1, std::max(count, 1));
        const std::filesystem::path path = ToPath(name);
        std::error_code error;
        const bool existed = std::filesystem::exists(path, error);
        bool created = false;
        try {
            // An existing file is only opened here; it is replaced once a page image exists, so
            // that a failed render leaves it as it was.
            TLumoraWideFileStream file(name, existed ? TLumoraWideFileStream::kFileOpenWrite
                                                     : TLumoraWideFileStream::kFileCreate);
            created = !existed;
        } catch (const std::exception&) {
            result = 2;
        }
        TPDFPageRenderService* service = PageRenderService();
        TPDFDictionary* pageDict =
            m_selected ? m_selected->PageTree().PageDictionary(page) : nullptr;
        if (result != 2 && (!service || !pageDict)) {
            // Nothing to render with (no renderer linked and registered) or no such page.
            result = 0;
            if (created)
                std::filesystem::remove(path, error);
        } else if (result != 2) {
            // Fonts and images kept from earlier pages serve while the document's objects are
            // the ones they were read from.
            if (m_renderCacheDocument != m_selected ||
                m_renderCacheStamp != m_selected->ObjectsStamp() || !m_renderCache) {
                DropRenderCache();
                m_renderCache = service->MakeCache();
                m_renderCacheDocument = m_selected;
                m_renderCacheStamp = m_selected->ObjectsStamp();
            }
            TPDFPageRenderRequest request;
            request.Cache = m_renderCache.get();
            request.Format = format;
            request.Resolution = double(dpi) * m_resolutionFactor;
            request.JpegQuality = uint8_t(std::clamp(m_jpegQuality, 1, 100));
            TBytes image;
            try {
                result = service->RenderPage(pageDict, request, m_renderMessage, image);
            } catch (...) {
                // A render that failed part way (out of memory) may leave the cache half
                // filled; the next page starts afresh.
                DropRenderCache();
                if (created)
                    std::filesystem::remove(path, error);
                throw;
            }
            // A content error still gives the partial page; its text stays in RenderMessage.
            TLumoraWideFileStream file(name, TLumoraWideFileStream::kFileCreate);
            if (!image.empty() && file.Write(image.data(), image.size()) != image.size())
                throw ELumoraError("Error writing the page image");
        }
    } catch (const std::exception& e) {
        m_renderMessage = e.what();
        result = 0;
    }
    SelectPage(remembered);
    return result;
}

void TLumora::DropRenderCache()
{
    m_renderCache.reset();
    m_renderCacheDocument = nullptr;
    m_renderCacheStamp = 0;
}

// --- Quick probe -------------------------------------------------------------------------------

int TLumora::SetOpenPassword(std::string_view password)
{
    m_openPassword = TBytes(password);
    return 1;
}

TLumoraStringList* TLumora::GetFileInfo(std::string_view fileName, std::string_view password)
{
    m_lastError = kErrNone;
    m_lastEncryptionKind = kEncryptionNone;
    m_lastEncryptionText.clear();
    m_lastLoadRepaired = false;
    m_lastLoadWarnings = kLoadWarningNone;
    try {
        TSmartProbeResult result = ProbeFile(BytesOrUtf8ToText(fileName), password);
        m_lastEncryptionKind = EncryptionKindOf(result.Encryption);
        m_lastEncryptionText = result.EncryptionDescription;
        m_lastLoadRepaired = result.Repaired;
        if (result.PagesRebuilt)
            m_lastLoadWarnings |= kLoadWarningPagesRebuilt;
        if (result.CountMismatch)
            m_lastLoadWarnings |= kLoadWarningPageCount;
        if (!result.Ok()) {
            m_lastError = result.Error;
            return nullptr;
        }
        m_infoLists.push_back(std::make_unique<TLumoraStringList>(std::move(result.Items)));
        return m_infoLists.back().get();
    } catch (const std::exception&) {
        m_lastError = kErrFileRead;
        return nullptr;
    }
}

int TLumora::ReleaseFileInfo(TLumoraStringList* list)
{
    const auto it = std::find_if(m_infoLists.begin(), m_infoLists.end(),
                                 [list](const auto& held) { return held.get() == list; });
    if (!list || it == m_infoLists.end())
        return 0;
    m_infoLists.erase(it);
    return 1;
}

} // namespace lumora
