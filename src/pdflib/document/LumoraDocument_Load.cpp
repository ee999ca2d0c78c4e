// Loading a document: header, cross-reference chain, object table, lazy objects and object
// streams (ISO 32000-1 7.5).

#include "LumoraDocument.h"
#include "LumoraLimits.h"
#include "LumoraObjectStreamPrefetch.h"
#include "LumoraScan.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <fstream>
#include <istream>
#include <iterator>
#include <limits>
#include <string>

namespace lumora {

namespace {

using namespace scan;

constexpr size_t kHeaderWindow = 1024;
constexpr size_t kVersionWindow = 10;
constexpr size_t kPsPdfWindow = 20;
constexpr size_t kLinearizedWindow = 1024;
// Stream data is only looked for when more than this follows the dictionary.
constexpr size_t kMinStreamTail = 12;

// Where the data of a stream starts in an object's `text` whose dictionary ends at `dictEnd`:
// after the "stream" keyword that follows it; npos when there is none.
size_t StreamDataAfter(std::string_view text, size_t dictEnd)
{
    if (text.find("stream") == std::string_view::npos || dictEnd > text.size() ||
        text.size() - dictEnd <= kMinStreamTail)
        return std::string_view::npos;
    const size_t keyword = text.find("stream", dictEnd);
    return keyword == std::string_view::npos ? keyword : StreamDataStart(text, keyword);
}

int32_t ClampToInt32(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// The integers of `text` when it holds nothing but integers of at most 9 digits between white
// space (ISO 32000-1 7.2.2), as the index of an object stream does; false for anything else,
// which is then read by the object parser.
bool ReadPlainIntegers(std::string_view text, std::vector<int32_t>& numbers)
{
    numbers.clear();
    numbers.reserve(text.size() / 4);
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0') {
            ++i;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
        int32_t value = 0;
        size_t digits = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
            if (digits == 9)
                return false;
            value = value * 10 + (text[i] - '0');
        }
        numbers.push_back(value);
    }
    return true;
}

// Keeps the loading depth and the object's in-progress mark right on every way out.
class TLoadGuard
{
  public:
    TLoadGuard(TPDFIndObj& object, int& depth) : m_object(object), m_depth(depth)
    {
        m_object.Loading = true;
        ++m_depth;
    }
    ~TLoadGuard()
    {
        m_object.Loading = false;
        --m_depth;
    }
    TLoadGuard(const TLoadGuard&) = delete;
    TLoadGuard& operator=(const TLoadGuard&) = delete;

  private:
    TPDFIndObj& m_object;
    int& m_depth;
};

} // namespace

// --- The loading sequence -------------------------------------------------------------------

bool TPDFDocument::LoadFromBytes(TBytes bytes)
{
    const auto size = bytes.size();
    bool ok = false;
    try {
        ok = LoadFromText(std::move(bytes));
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok)
        ClearDocument();
    else
        m_size = ClampToInt32(static_cast<int64_t>(size));
    UnlockWithEmptyPassword();
    return ok;
}

bool TPDFDocument::LoadFromStream(std::istream& stream)
{
    TBytes bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (stream.bad()) {
        ClearDocument();
        return false;
    }
    return LoadFromBytes(std::move(bytes));
}

bool TPDFDocument::LoadFromFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        ClearDocument();
        return false;
    }
    return LoadFromStream(file);
}

bool TPDFDocument::LoadFromText(TBytes text)
{
    ClearDocument();
    m_needsPassword = false;
    // Offsets and extents are 32-bit; a larger file cannot be addressed.
    if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return false;
    m_source = std::move(text);
    auto attempt = [this](bool allowRepair) {
        try {
            return RunLoadSequence(allowRepair);
        } catch (const std::exception&) {
            return false;
        }
    };
    // Bytes in front of the header (mail headers, a MacBinary block) shift every offset; the
    // writer counted from the header, so count from there once more. Such a file is read as
    // it stands first, and repaired only on the second try: a file whose offsets are right
    // either way loads as it always did.
    const size_t header = m_source.find("%PDF-");
    const bool prefixed = header != TBytes::npos && header > 0;
    if (attempt(!prefixed))
        return true;
    if (!prefixed) {
        ClearDocument();
        return false;
    }
    TBytes shortened = m_source.substr(header);
    ClearDocument();
    m_source = std::move(shortened);
    if (attempt(true))
        return true;
    ClearDocument();
    return false;
}

bool TPDFDocument::RunLoadSequence(bool allowRepair)
{
    if (!ReadHeader())
        return false;
    const bool chainRead = ReadCrossReference();
    if (chainRead) {
        BuildObjectTable();
        if (allowRepair)
            MendObjectOffsets();
    } else if (!allowRepair || !RebuildObjectTable()) {
        return false;
    }
    const bool encrypted = m_trailer->IndexOf("Encrypt") >= 0;
    if (!ApplyOpenPassword())
        return false;
    m_needsPassword = false;
    if (!GetPagesRoot() && allowRepair && chainRead && !encrypted) {
        // The chain read, but it leads to no page tree (it describes an older revision, or
        // the catalog's entry is lost); without encryption the password cannot be the cause.
        ResetObjects();
        if (!RebuildObjectTable() || !ApplyOpenPassword())
            return false;
    }
    if (!GetPagesRoot() && allowRepair && !encrypted && m_repaired)
        RebuildPagesRoot();
    if (!GetPagesRoot()) {
        // The catalog or the page tree may sit in objects only the password makes readable;
        // without encryption the file is damaged.
        m_needsPassword = encrypted;
        return false;
    }
    {
        // The page tree's nodes sit in object streams in most large files: they are inflated
        // on a second thread while this one parses.
        StartObjectStreamPrefetch();
        struct TStopPrefetch
        {
            TPDFDocument& Document;
            ~TStopPrefetch() { Document.StopObjectStreamPrefetch(); }
        } stop{*this};
        BuildPageTree();
    }
    DetectLinearized();
    return true;
}

bool TPDFDocument::ReadHeader()
{
    const std::string_view text(m_source);
    const std::string_view head = text.substr(0, kHeaderWindow);
    bool ok = false;
    TBytes version;
    const size_t pdf = head.find("%PDF-");
    if (pdf != std::string_view::npos && ReadVersion(text, pdf + 5, kVersionWindow, version)) {
        m_version = version;
        ok = true;
    }
    // A PostScript-wrapped file names the PDF version after its own header comment.
    const size_t ps = head.find("%!PS-Adobe-");
    if (ps != std::string_view::npos) {
        ok = true;
        const size_t tag = text.substr(ps + 11, kPsPdfWindow).find("PDF-");
        if (tag != std::string_view::npos &&
            ReadVersion(text, ps + 11 + tag + 4, kVersionWindow, version))
            m_version = version;
    }
    return ok;
}

// --- Cross-reference chain -------------------------------------------------------------------

bool TPDFDocument::ReadCrossReference()
{
    ResetLoadingState();
    m_trailer->Clear();
    m_xrefEntries.clear();
    m_xrefEntries.reserve(1000);
    TPDFXRefReader reader(m_source);
    reader.OnXRefEntry = [this](int32_t number, int64_t field2, char type, int64_t field3) {
        OnXRefEntry(number, field2, type, field3);
    };
    reader.OnTrailer = [this](const TBytes& text) { OnTrailer(text); };
    reader.OnSectionStart = [this](int64_t offset) { OnSectionStart(offset); };
    const bool ok = reader.ReadSection(reader.FindStartXRef());
    m_xrefEntries.shrink_to_fit();
    if (ok)
        RepairShiftedTable();
    return ok;
}

void TPDFDocument::OnXRefEntry(int32_t number, int64_t field2, char type, int64_t field3)
{
    m_highestNumber = std::max(m_highestNumber, number);
    // The newest section is read first: the first entry met for a number wins. Free entries do
    // not claim the number, so an older in-use entry stays in force.
    if ((type != 'n' && type != 'c') || !m_seenNumbers.TestAndMark(static_cast<uint32_t>(number)))
        return;
    TPDFXRefEntry entry;
    entry.ObjectNumber = number;
    entry.InUse = true;
    if (type == 'n') {
        // An offset past the end names no text; clamped, it sorts last and gives an empty extent.
        entry.Offset = ClampToInt32(std::clamp<int64_t>(field2, 0, int64_t(m_source.size())));
        // A generation beyond 32 bits cannot be written back; negative ones are left out.
        entry.Generation = field3 > std::numeric_limits<int32_t>::max() ? -1 : ClampToInt32(field3);
    } else {
        entry.Compressed = true;
        entry.StreamNumber = ClampToInt32(field2);
        entry.StreamIndex = static_cast<uint32_t>(
            std::clamp<int64_t>(field3, 0, std::numeric_limits<uint32_t>::max()));
    }
    m_xrefEntries.push_back(entry);
}

void TPDFDocument::OnTrailer(const TBytes& text)
{
    // Only the newest trailer counts; older ones and the stream dictionaries of hybrid files
    // describe sections already superseded.
    if (m_trailerTaken)
        return;
    m_trailerTaken = true;
    auto* trailer = AsKind<TPDFDictionary>(m_structure.ParseObject(text));
    if (!trailer)
        return;
    for (const char* key : {"Prev", "Type", "W", "Index", "Length", "Filter"})
        trailer->Delete(key);
    m_trailer = trailer;
}

void TPDFDocument::OnSectionStart(int64_t offset)
{
    if (offset >= 0) {
        m_sectionOffsets.push_back(offset);
        return;
    }
    std::replace(m_sectionOffsets.begin(), m_sectionOffsets.end(), -offset, int64_t(0));
}

// Some writers number the table from 1 although the objects start at 1 (an off-by-one that
// makes every entry name the next number); the first object's header gives it away.
void TPDFDocument::RepairShiftedTable()
{
    if (m_xrefEntries.empty())
        return;
    const TPDFXRefEntry& first = m_xrefEntries.front();
    if (first.ObjectNumber != 2 ||
        m_trailer->GetInteger("Size", -1) != static_cast<int64_t>(m_xrefEntries.size()) + 1)
        return;
    if (std::string_view(m_source).substr(static_cast<size_t>(first.Offset), 7) != "1 0 obj")
        return;
    for (TPDFXRefEntry& entry : m_xrefEntries)
        --entry.ObjectNumber;
}

void TPDFDocument::BuildObjectTable()
{
    const auto end = static_cast<int64_t>(m_source.size());
    // Every known offset ends the extent before it: object offsets and section offsets alike.
    std::vector<int64_t> keys;
    keys.reserve(m_xrefEntries.size() + m_sectionOffsets.size());
    for (const TPDFXRefEntry& entry : m_xrefEntries)
        keys.push_back(entry.Offset);
    keys.insert(keys.end(), m_sectionOffsets.begin(), m_sectionOffsets.end());
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

    std::vector<size_t> order(m_xrefEntries.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
        return m_xrefEntries[a].Offset < m_xrefEntries[b].Offset;
    });

    m_objects.clear();
    m_objects.reserve(order.size());
    for (size_t i : order) {
        const TPDFXRefEntry& entry = m_xrefEntries[i];
        if (entry.Generation < 0)
            continue;
        auto object = std::make_unique<TPDFIndObj>();
        object->Owner = this;
        object->ObjectNumber = entry.ObjectNumber;
        object->Generation = entry.Generation;
        object->Compressed = entry.Compressed;
        object->StreamNumber = entry.StreamNumber;
        object->StreamIndex = ClampToInt32(entry.StreamIndex);
        if (!entry.Compressed) {
            const auto next = std::upper_bound(keys.begin(), keys.end(), int64_t(entry.Offset));
            const int64_t stop = next == keys.end() ? end : std::min(*next, end);
            object->SourceStart = entry.Offset;
            object->SourceLength = ClampToInt32(std::max<int64_t>(stop - entry.Offset, 0));
        }
        m_objects.push_back(std::move(object));
    }
    RebuildNumberIndex();
}

// --- Repair ----------------------------------------------------------------------------------

TPDFRepairScanner* TPDFDocument::RepairScan()
{
    if (m_repairScanned)
        return m_repair.get();
    m_repairScanned = true;
    auto scan = std::make_unique<TPDFRepairScanner>(m_source);
    if (!scan->Scan())
        return nullptr;
    if (scan->HasObjectStreams()) {
        // Object streams of an encrypted file are read with the key of the password that
        // opens it. The trailer in force names the encryption dictionary: the chain's when it
        // was read, else the scan's, with the uncompressed objects to resolve it.
        if (m_objects.empty())
            InstallRepairTable(*scan);
        if (EncryptionKind() == 1 && m_security.FileKey().empty() &&
            !(m_openPassword && UnlockWithPassword(*m_openPassword)))
            UnlockWithPassword("");
        scan->ExpandObjectStreams([this](TPDFStream* stream, int32_t number, int32_t generation) {
            if (EncryptionKind() == 1 && !m_security.FileKey().empty())
                m_security.DecryptObject(m_security.ObjectKey(number, generation), stream);
        });
    }
    m_repair = std::move(scan);
    return m_repair.get();
}

bool TPDFDocument::RebuildObjectTable()
{
    ResetLoadingState();
    m_trailer->Clear();
    TPDFRepairScanner* scan = RepairScan();
    // Encrypted data without its encryption dictionary cannot be told from plain data: the
    // file is refused rather than its ciphertext taken for content.
    if (!scan || scan->EncryptionLost())
        return false;
    InstallRepairTable(*scan);
    m_repaired = true;
    return true;
}

void TPDFDocument::InstallRepairTable(const TPDFRepairScanner& scan)
{
    m_xrefEntries.clear();
    m_xrefEntries.reserve(scan.Entries().size());
    for (const TRepairEntry& found : scan.Entries()) {
        TPDFXRefEntry entry;
        entry.ObjectNumber = found.Number;
        entry.Generation = found.Generation;
        entry.Offset = ClampToInt32(found.Offset);
        entry.InUse = true;
        entry.Compressed = found.Compressed;
        entry.StreamNumber = found.StreamNumber;
        entry.StreamIndex = static_cast<uint32_t>(std::max(found.StreamIndex, 0));
        m_xrefEntries.push_back(entry);
    }
    // Every header and keyword ends the extent before it, superseded definitions included.
    m_sectionOffsets = scan.Boundaries();
    m_highestNumber = scan.HighestNumber();
    BuildObjectTable();
    auto* trailer = AsKind<TPDFDictionary>(m_structure.ParseObject(scan.TrailerText()));
    m_trailer = trailer ? trailer : m_structure.NewDictionary();
}

void TPDFDocument::MendObjectOffsets()
{
    std::vector<TPDFIndObj*> misplaced;
    for (const auto& object : m_objects) {
        // Offset 0 is the header, never an object: writers leave such entries for objects
        // they dropped, and they stay null.
        if (object->Compressed || object->SourceStart <= 0)
            continue;
        const std::string_view text = std::string_view(m_source).substr(
            static_cast<size_t>(object->SourceStart), static_cast<size_t>(object->SourceLength));
        if (MatchObjectHeader(text, object->ObjectNumber, object->Generation) ==
            std::string_view::npos)
            misplaced.push_back(object.get());
    }
    if (misplaced.empty())
        return;
    const TPDFRepairScanner* scan = RepairScan();
    if (!scan)
        return;
    for (TPDFIndObj* object : misplaced) {
        const TRepairEntry* found = scan->Find(object->ObjectNumber);
        // An object the scan does not know either stays as the table has it (null).
        if (!found)
            continue;
        object->Generation = found->Generation;
        object->Compressed = found->Compressed;
        object->StreamNumber = found->StreamNumber;
        object->StreamIndex = found->StreamIndex;
        object->SourceStart = found->Compressed ? 0 : ClampToInt32(found->Offset);
        object->SourceLength = found->Compressed ? 0 : ClampToInt32(found->Length);
        m_repaired = true;
    }
    // A wrong offset also cut short the extent of the object it pointed into: every object's
    // text now ends at the next boundary the scan found after its header.
    const std::vector<int64_t>& bounds = scan->Boundaries();
    const auto end = static_cast<int64_t>(m_source.size());
    for (const auto& object : m_objects) {
        if (object->Compressed || object->SourceStart <= 0)
            continue;
        const auto start = static_cast<size_t>(object->SourceStart);
        const size_t body =
            MatchObjectHeader(std::string_view(m_source).substr(start, object->SourceLength),
                              object->ObjectNumber, object->Generation);
        if (body == std::string_view::npos)
            continue;
        const auto next = std::upper_bound(bounds.begin(), bounds.end(), int64_t(start + body));
        const int64_t stop = next == bounds.end() ? end : std::min(*next, end);
        object->SourceLength = ClampToInt32(std::max<int64_t>(stop - object->SourceStart, 0));
    }
}

// A repaired file whose page tree is lost still holds its pages: they are gathered in file order
// under a new root, which the catalog (a new one if it is lost too) names.
void TPDFDocument::RebuildPagesRoot()
{
    std::vector<std::pair<int64_t, TPDFDictionary*>> found;
    const int count = ObjectCount();
    for (int i = 0; i < count; ++i) {
        TPDFIndObj* object = ObjectAt(i);
        auto* page = object ? AsKind<TPDFDictionary>(LoadObject(*object)) : nullptr;
        if (page && page->GetTypeName() == "Page") {
            // A member of an object stream counts where its object stream stands.
            const TPDFIndObj* holder =
                object->Compressed ? FindObject(object->StreamNumber) : object;
            found.emplace_back(holder ? holder->SourceStart : 0, page);
        }
    }
    if (found.empty())
        return;
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    TPDFDictionary* root = m_structure.NewDictionary();
    TPDFArray* kids = m_structure.NewArray();
    root->SetValue("Type", m_structure.NewName("Pages"));
    root->SetValue("Kids", kids);
    root->SetValue("Count", m_structure.NewNumeric(static_cast<double>(found.size())));
    const TPDFIndRef* rootRef = AddIndirect(root);
    for (const auto& [offset, page] : found) {
        kids->Add(m_structure.NewIndRef(page->ObjectNumber(), page->Generation()));
        page->SetValue("Parent", m_structure.NewIndRef(rootRef->RefNumber, rootRef->RefGeneration));
    }
    TPDFDictionary* catalog = GetCatalog();
    if (catalog->GetTypeName() != "Catalog")
        catalog->SetValue("Type", m_structure.NewName("Catalog"));
    catalog->SetValue("Pages", m_structure.NewIndRef(rootRef->RefNumber, rootRef->RefGeneration));
    m_pagesRebuilt = true;
}

// --- Objects ---------------------------------------------------------------------------------

TPDFObject* TPDFDocument::LoadObject(TPDFIndObj& object)
{
    if (object.Loaded)
        return object.Value;
    // An object reached again while it is being parsed (a stream whose /Length is itself, an
    // object stream that holds itself) has no value yet; neither has a chain too deep to follow.
    if (object.Loading || m_loadDepth >= kMaxObjectLoadDepth)
        return nullptr;
    TLoadGuard guard(object, m_loadDepth);
    TPDFObject* value = nullptr;
    if (object.Compressed) {
        // Parsed where its object stream's content holds it, without a text of its own.
        std::string_view body;
        value = CompressedObjectBody(object, body) ? ParseIndirectBody(object, body)
                                                   : ParseIndirectBody(object, "null");
        // Its object stream was decrypted as a whole.
        object.Decrypted = true;
    } else {
        std::string_view text;
        if (object.SourceStart > 0)
            text = std::string_view(m_source).substr(static_cast<size_t>(object.SourceStart),
                                                     static_cast<size_t>(object.SourceLength));
        value = ParseIndirectText(object, text);
    }
    object.Value = value;
    object.Loaded = true;
    if (m_loadRecord)
        m_loadRecord->push_back(object.ObjectNumber);
    return value;
}

int TPDFDocument::UnloadObjects(const std::vector<int32_t>& numbers)
{
    if (m_decryptedInMemory || EncryptionKind() != 0)
        return 0;
    int freed = 0;
    for (const int32_t number : numbers) {
        TPDFIndObj* object = FindObject(number);
        if (!object || !object->Loaded || !object->Value || object->Loading ||
            (!object->Compressed && object->SourceStart <= 0))
            continue;
        // The page tree and object streams keep pointers to these.
        TPDFObject* value = object->Value;
        if (const auto* dict = AsKind<TPDFDictionary>(value)) {
            const TBytes type = dict->GetTypeName();
            if (type == "Page" || type == "Pages")
                continue;
        } else if (const auto* stream = AsKind<TPDFStream>(value)) {
            if (stream->Attachment || stream->Dictionary()->GetTypeName() == "ObjStm")
                continue;
        }
        if (m_structure.ReleaseTree(value) < 0)
            continue;
        object->Value = nullptr;
        object->Loaded = false;
        object->Decrypted = false;
        ++freed;
    }
    if (freed > 0)
        RenewObjectsStamp();
    return freed;
}

TPDFObject* TPDFDocument::ParseUnloadedInto(int32_t number, TPDFStructure& into)
{
    TPDFIndObj* object = FindObject(number);
    if (!object || object->Loaded || object->Loading || m_loadDepth >= kMaxObjectLoadDepth ||
        m_decryptedInMemory || EncryptionKind() != 0 ||
        (!object->Compressed && object->SourceStart <= 0) || &into == &m_structure)
        return nullptr;
    TLoadGuard guard(*object, m_loadDepth);
    std::string_view body;
    if (object->Compressed) {
        if (!CompressedObjectBody(*object, body))
            body = "null";
    } else {
        const std::string_view text = std::string_view(m_source).substr(
            static_cast<size_t>(object->SourceStart), static_cast<size_t>(object->SourceLength));
        const size_t bodyStart = MatchObjectHeader(text, object->ObjectNumber, object->Generation);
        if (bodyStart == std::string_view::npos)
            return into.NewNull();
        body = text.substr(bodyStart);
    }
    size_t consumed = 0;
    TPDFObject* value = into.ParseObjectCounted(body, consumed);
    if (auto* dict = AsKind<TPDFDictionary>(value))
        value = MakeStreamIfAny(into, dict, body, consumed);
    return value ? value : into.NewNull();
}

TPDFObject* TPDFDocument::ParseIndirectText(const TPDFIndObj& object, std::string_view text)
{
    const size_t bodyStart = MatchObjectHeader(text, object.ObjectNumber, object.Generation);
    if (bodyStart != std::string_view::npos)
        return ParseIndirectBody(object, text.substr(bodyStart));
    TPDFObject* value = m_structure.NewNull();
    value->MarkIndirect(object.ObjectNumber, object.Generation);
    return value;
}

TPDFObject* TPDFDocument::ParseIndirectBody(const TPDFIndObj& object, std::string_view body)
{
    size_t consumed = 0;
    TPDFObject* value = m_structure.ParseObjectCounted(body, consumed);
    if (auto* dict = AsKind<TPDFDictionary>(value))
        value = MakeStreamIfAny(dict, body, consumed);
    if (!value)
        value = m_structure.NewNull();
    value->MarkIndirect(object.ObjectNumber, object.Generation);
    return value;
}

// The stream data after a dictionary (ISO 32000-1 7.3.8). /Length is trusted when "endstream"
// follows the data; a wrong, missing or unresolvable length is mended up to the "endstream"
// within the object's text, so the stream is kept.
TPDFObject* TPDFDocument::MakeStreamIfAny(TPDFDictionary* dict, std::string_view text,
                                          size_t dictEnd)
{
    return MakeStreamIfAny(m_structure, dict, text, dictEnd);
}

TPDFObject* TPDFDocument::MakeStreamIfAny(TPDFStructure& structure, TPDFDictionary* dict,
                                          std::string_view text, size_t dictEnd)
{
    const size_t start = StreamDataAfter(text, dictEnd);
    if (start == std::string_view::npos)
        return dict;
    int64_t claimed = 0;
    if (!StreamLength(dict, claimed))
        claimed = 0;
    const size_t length = MendedStreamLength(text, start, claimed);
    if (length == std::string_view::npos)
        return dict;
    TPDFStream* stream = structure.NewStreamFromParts(dict, TBytes(text.substr(start, length)));
    dict->SetValue("Length", structure.NewNumeric(static_cast<double>(length)));
    return stream;
}

bool TPDFDocument::StreamLength(const TPDFDictionary* dict, int64_t& length)
{
    TPDFObject* value = dict->GetValue("Length");
    if (const auto* ref = AsKind<TPDFIndRef>(value)) {
        TPDFIndObj* target = FindObject(ref->RefNumber);
        value = target ? LoadObject(*target) : nullptr;
    }
    const auto* number = AsKind<TPDFNumeric>(value);
    if (!number)
        return false;
    length = number->AsInteger();
    return true;
}

TBytes TPDFDocument::CompressedObjectText(const TPDFIndObj& object)
{
    TBytes text =
        std::to_string(object.ObjectNumber) + " " + std::to_string(object.Generation) + " obj\r";
    std::string_view body;
    if (CompressedObjectBody(object, body))
        text.append(body);
    else
        text += "null\rendobj";
    return text;
}

bool TPDFDocument::CompressedObjectBody(const TPDFIndObj& object, std::string_view& body)
{
    TPDFIndObj* container = FindObject(object.StreamNumber);
    if (!container)
        return false;
    auto* stream = AsKind<TPDFStream>(LoadObject(*container));
    if (!stream || stream->Dictionary()->GetTypeName() != "ObjStm")
        return false;
    const TPDFObjectStream* cache = ObjectStreamCache(*container);
    if (!cache || (!cache->Index && !cache->PlainNumbers))
        return false;
    // /N is a claim: only pairs actually present in the index are used (ISO 32000-1 7.5.7).
    const int64_t n = cache->N;
    const int64_t k = object.StreamIndex;
    const int64_t count = cache->PlainNumbers ? static_cast<int64_t>(cache->Numbers.size())
                                              : int64_t(cache->Index->Count());
    if (cache->First <= 0 || n <= 0 || k >= n || count < 2 * n)
        return false;
    // Item i of the index as a number: its value and its integer reading; false when it is no
    // number.
    const auto item = [&](int64_t i, double& value, int64_t& integer) {
        if (cache->PlainNumbers) {
            integer = cache->Numbers[static_cast<size_t>(i)];
            value = double(integer);
            return true;
        }
        const auto* number = AsKind<TPDFNumeric>(cache->Index->Item(static_cast<int>(i)));
        if (!number)
            return false;
        value = number->Value;
        integer = number->AsInteger();
        return true;
    };
    double numberValue = 0;
    double unused = 0;
    int64_t numberInteger = 0;
    int64_t offset = 0;
    if (!item(2 * k, numberValue, numberInteger) || numberValue != object.ObjectNumber ||
        !item(2 * k + 1, unused, offset))
        return false;
    const auto size = static_cast<int64_t>(cache->Content.size());
    int64_t next = 0;
    const bool hasNext = k < n - 1 && item(2 * k + 3, unused, next);
    const int64_t begin = int64_t(cache->First) + offset;
    int64_t stop = hasNext ? int64_t(cache->First) + next : size;
    if (begin < 0 || begin > size)
        return false;
    // Offsets out of order: the parser stops after one object anyway.
    if (stop < begin || stop > size)
        stop = size;
    body = std::string_view(cache->Content)
               .substr(static_cast<size_t>(begin), static_cast<size_t>(stop - begin));
    return true;
}

namespace {

// Object streams fewer than this are decoded on the loading thread alone: a helper thread
// would cost more than it saves.
constexpr size_t kMinPrefetchedStreams = 8;

bool HoldsReference(const TPDFObject* value, int depth = 0)
{
    if (!value || depth > 8)
        return value != nullptr;
    if (value->IsIndRef())
        return true;
    if (const auto* array = AsKind<TPDFArray>(value)) {
        for (int i = 0; i < array->Count(); ++i)
            if (HoldsReference(array->Item(i), depth + 1))
                return true;
    } else if (const auto* dict = AsKind<TPDFDictionary>(value)) {
        for (int i = 0; i < dict->EntryCount(); ++i)
            if (HoldsReference(dict->EntryAt(i).Value, depth + 1))
                return true;
    }
    return false;
}

// An object stream decoded from its own text, into a structure of its own: what loading the
// object and TPDFStream::GetDecodedData give, for a stream whose dictionary refers to no other
// object (its length given directly). Touches nothing of the document.
bool DecodeObjectStreamText(const TObjectStreamPrefetch::TJob& job, TBytes& content)
{
    const size_t bodyStart = MatchObjectHeader(job.Text, job.Number, job.Generation);
    if (bodyStart == std::string_view::npos)
        return false;
    const std::string_view body = job.Text.substr(bodyStart);
    TPDFStructure structure;
    size_t dictEnd = 0;
    auto* dict = AsKind<TPDFDictionary>(structure.ParseObjectCounted(body, dictEnd));
    if (!dict || HoldsReference(dict))
        return false;
    const auto* claimed = AsKind<TPDFNumeric>(dict->GetValue("Length"));
    if (!claimed || dict->GetTypeName() != "ObjStm")
        return false;
    // As TPDFDocument::MakeStreamIfAny.
    const size_t start = StreamDataAfter(body, dictEnd);
    if (start == std::string_view::npos)
        return false;
    const size_t length = MendedStreamLength(body, start, claimed->AsInteger());
    if (length == std::string_view::npos)
        return false;
    TPDFStream* stream = structure.NewStreamFromParts(dict, TBytes(body.substr(start, length)));
    dict->SetValue("Length", structure.NewNumeric(static_cast<double>(length)));
    content = stream->GetDecodedData();
    return true;
}

} // namespace

void TPDFDocument::StartObjectStreamPrefetch()
{
    m_prefetch.reset();
    if (m_decryptedInMemory || EncryptionKind() != 0)
        return;
    // In number order, which is the order most writers fill them in as they go through the
    // pages.
    std::vector<int32_t> containers;
    for (const auto& object : m_objects)
        if (object->Compressed && object->StreamNumber > 0)
            containers.push_back(object->StreamNumber);
    std::sort(containers.begin(), containers.end());
    containers.erase(std::unique(containers.begin(), containers.end()), containers.end());
    std::vector<TObjectStreamPrefetch::TJob> jobs;
    const std::string_view source(m_source);
    for (const int32_t number : containers) {
        const TPDFIndObj* container = FindObject(number);
        if (!container || container->Compressed || container->Loaded || container->Loading ||
            container->SourceStart <= 0 || size_t(container->SourceStart) >= source.size())
            continue;
        jobs.push_back({container->ObjectNumber, container->Generation,
                        source.substr(static_cast<size_t>(container->SourceStart),
                                      static_cast<size_t>(std::max(container->SourceLength, 0)))});
    }
    if (jobs.size() >= kMinPrefetchedStreams)
        m_prefetch =
            std::make_unique<TObjectStreamPrefetch>(std::move(jobs), DecodeObjectStreamText);
}

void TPDFDocument::StopObjectStreamPrefetch()
{
    if (!m_prefetch)
        return;
    m_prefetch->Stop();
    // Contents nobody took stay for the copies and renders that need them later.
    if (m_prefetch->ReadyCount() == 0)
        m_prefetch.reset();
}

TPDFObjectStream* TPDFDocument::ObjectStreamCache(TPDFIndObj& container)
{
    auto* stream = AsKind<TPDFStream>(container.Value);
    if (!stream)
        return nullptr;
    if (auto* cached = dynamic_cast<TPDFObjectStream*>(stream->Attachment))
        return cached;
    DecryptObjectStream(container);
    auto cache = std::make_unique<TPDFObjectStream>();
    const TPDFDictionary* dict = stream->Dictionary();
    cache->First = dict->GetInteger("First", 0);
    cache->N = dict->GetInteger("N", 0);
    if (!m_prefetch || !m_prefetch->Take(container.ObjectNumber, cache->Content))
        cache->Content = stream->GetDecodedData();
    const size_t first = static_cast<size_t>(std::max(cache->First, 0));
    const std::string_view head = std::string_view(cache->Content).substr(0, first);
    if (!ReadPlainIntegers(head, cache->Numbers)) {
        cache->Numbers.clear();
        const TBytes index = "[ " + TBytes(head) + " ]";
        cache->Index = AsKind<TPDFArray>(m_structure.ParseObject(index));
    } else {
        cache->PlainNumbers = true;
    }
    // Resolving /First or /N may have come back here through another member of this stream.
    if (auto* cached = dynamic_cast<TPDFObjectStream*>(stream->Attachment))
        return cached;
    stream->Attachment = cache.get();
    m_objectStreams.push_back(std::move(cache));
    return m_objectStreams.back().get();
}

void TPDFDocument::DetectLinearized()
{
    const std::string_view head = std::string_view(m_source).substr(0, kLinearizedWindow);
    if (head.find("/Linearized") == std::string_view::npos)
        return;
    // "n g obj" of the first object: number, one separator byte, generation.
    const size_t obj = head.find(" obj");
    if (obj == std::string_view::npos)
        return;
    size_t p = obj;
    while (p > 0 && IsDigit(head[p - 1]))
        --p;
    if (p == obj || p < 2)
        return;
    const size_t numberEnd = p - 1;
    size_t q = numberEnd;
    while (q > 0 && IsDigit(head[q - 1]))
        --q;
    int32_t number = 0;
    auto [end, ec] = std::from_chars(head.data() + q, head.data() + numberEnd, number);
    if (q == numberEnd || ec != std::errc())
        return;
    auto* dict = AsKind<TPDFDictionary>(ResolveObject(number));
    if (!dict || dict->IndexOf("Linearized") < 0)
        return;
    m_linearized = true;
    // The parameters describe the file as read; they must never be written back.
    dict->Clear();
}

} // namespace lumora
