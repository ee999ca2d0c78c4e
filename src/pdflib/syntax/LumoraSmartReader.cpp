#include "LumoraLimits.h"
#include "LumoraScan.h"
#include "LumoraSmartAccess.h"
#include "LumoraWideFileStream.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace lumora {

namespace {

using namespace scan;

// Window sizes of the probe's reads.
constexpr int64_t kHeaderWindow = 1024;
constexpr size_t kVersionWindow = 10;
constexpr size_t kPsPdfWindow = 20;
constexpr int64_t kTailWindow = 10;
constexpr int64_t kSearchWindow = 1024;
constexpr int64_t kSectionLead = 10;
constexpr int64_t kSectionWindow = 30;
constexpr int64_t kSubsectionWindow = 20;
constexpr size_t kTrailerWindow = 2048;
constexpr size_t kXRefStreamWindow = 1024;
// A dictionary that does not close within its window is read again with the window the full
// loader uses for cross-reference streams, so a long /Index or /ID does not lose the section.
constexpr size_t kLongDictionaryWindow = 20480;
// Classic table entries: "oooooooooo ggggg n" and one or two line-end bytes (ISO 32000-1
// 7.5.4). Entries are read in batches so that a claimed count never sizes a buffer.
constexpr int64_t kEntryLength = 20;
constexpr int64_t kEntryBody = 18;
constexpr int64_t kEntryBatch = 1024;
constexpr int64_t kForwardChunk = 4096;
// Stream data is only looked for when more than this follows the dictionary.
constexpr size_t kMinStreamTail = 12;
constexpr std::string_view kShiftedObjectHeader = "1 0 obj";

// Digits at `at`, saturating; false when there are none.
bool ReadDigits(std::string_view text, size_t& at, int64_t& value)
{
    const size_t from = at;
    value = 0;
    while (at < text.size() && IsDigit(text[at]))
        value = std::min(value * 10 + (text[at++] - '0'), kDigitCap);
    return at > from;
}

int64_t NumberOr(const TPDFObject* value, int64_t fallback)
{
    const auto* n = AsKind<TPDFNumeric>(value);
    return n ? n->AsInteger() : fallback;
}

int64_t ItemNumber(const TPDFArray* array, int index)
{
    return NumberOr(array->Item(index), 0);
}

int32_t ClampToInt32(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// True when the object parsed from `text` up to `consumed` ends with the ">>" of a dictionary,
// that is, the dictionary was not cut off by the end of its window.
bool ClosedDictionary(std::string_view text, size_t consumed)
{
    return consumed >= 2 && consumed <= text.size() && text.substr(consumed - 2, 2) == ">>";
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Byte sources

TSmartFileSource::TSmartFileSource(TLumoraWideFileStream& stream)
    : m_stream(stream), m_size(stream.Size())
{
}

TBytes TSmartFileSource::ReadAt(int64_t offset, size_t count)
{
    if (offset < 0 || m_stream.Seek(offset, TLumoraSeekOrigin::Begin) != offset)
        return {};
    TBytes out(count, '\0');
    out.resize(m_stream.Read(out.data(), count));
    return out;
}

TBytes TSmartMemorySource::ReadAt(int64_t offset, size_t count)
{
    if (offset < 0 || static_cast<uint64_t>(offset) >= m_data.size())
        return {};
    return TBytes(m_data.substr(static_cast<size_t>(offset), count));
}

// ---------------------------------------------------------------------------------------------
// Reader

/// Marks an object as being read for as long as the scope lives. A scope that cannot enter
/// (the object is already being read further up, or reads nest too deep) reports it, so that
/// a reference cycle through /Length or object streams reads as null instead of recursing.
class TSmartPDFReader::TLoadScope
{
  public:
    TLoadScope(TSmartPDFReader& reader, int32_t number) : m_reader(reader), m_number(number)
    {
        m_entered = reader.m_loading.size() < static_cast<size_t>(kMaxObjectLoadDepth) &&
                    reader.m_loading.insert(number).second;
    }
    ~TLoadScope()
    {
        if (m_entered)
            m_reader.m_loading.erase(m_number);
    }
    TLoadScope(const TLoadScope&) = delete;
    TLoadScope& operator=(const TLoadScope&) = delete;

    bool Entered() const { return m_entered; }

  private:
    TSmartPDFReader& m_reader;
    int32_t m_number;
    bool m_entered = false;
};

TSmartPDFReader::TSmartPDFReader(TLumoraWideFileStream& stream)
    : m_ownedSource(std::make_unique<TSmartFileSource>(stream)), m_source(*m_ownedSource),
      m_structure(std::make_unique<TPDFStructure>())
{
    Open();
}

TSmartPDFReader::TSmartPDFReader(TSmartByteSource& source)
    : m_source(source), m_structure(std::make_unique<TPDFStructure>())
{
    Open();
}

TSmartPDFReader::~TSmartPDFReader()
{
    // The hook refers to this reader; objects outliving it must not call back.
    m_structure->OnResolveReference = nullptr;
}

TBytes TSmartPDFReader::Read(int64_t offset, int64_t count)
{
    if (offset < 0 || count <= 0 || offset >= m_size)
        return {};
    const int64_t length = std::min(count, m_size - offset);
    TBytes bytes = m_source.ReadAt(offset, static_cast<size_t>(length));
    m_bytesRead += static_cast<int64_t>(bytes.size());
    return bytes;
}

void TSmartPDFReader::Open()
{
    m_size = std::max<int64_t>(m_source.Size(), 0);
    if (!ReadHeader()) {
        m_status = kNoHeader;
        return;
    }
    m_status = kNoCrossReference;
    m_startXRef = FindStartXRef();
    if (m_startXRef > 0) {
        ReadChain(m_startXRef);
        m_offsets.Sort();
        RepairShiftedTable();
    }
    // Without a trailer nothing names the catalog: the objects are taken from where they stand.
    if (m_trailers.empty() && !RebuildFromScan())
        return;
    m_status = kUsable;
    m_encrypted = m_trailers[0]->IndexOf("Encrypt") >= 0;
    // References met in objects read from now on resolve through the probe's own rules. The
    // walk above ran without the hook, so it never read objects from a half-built table.
    m_structure->OnResolveReference = [this](TPDFIndRef*, int32_t number, int32_t) {
        return ReadObject(number);
    };
}

bool TSmartPDFReader::ReadHeader()
{
    const TBytes head = Read(0, kHeaderWindow);
    bool ok = false;
    TBytes version;
    const size_t pdf = head.find("%PDF-");
    if (pdf != TBytes::npos && ReadVersion(head, pdf + 5, kVersionWindow, version)) {
        m_version = version;
        ok = true;
    }
    // A PostScript-wrapped file names the PDF version after its own header comment.
    const size_t ps = head.find("%!PS-Adobe-");
    if (ps != TBytes::npos) {
        ok = true;
        const size_t tag = std::string_view(head).substr(ps + 11, kPsPdfWindow).find("PDF-");
        if (tag != std::string_view::npos &&
            ReadVersion(head, ps + 11 + tag + 4, kVersionWindow, version))
            m_version = version;
    }
    return ok;
}

int64_t TSmartPDFReader::FindBackward(std::string_view needle, int64_t end)
{
    // Windows overlap by one byte less than the needle, so no occurrence straddles unseen.
    const auto overlap = static_cast<int64_t>(needle.size()) - 1;
    for (int64_t windowEnd = std::min(end, m_size); windowEnd > overlap;
         windowEnd -= kSearchWindow - overlap) {
        const int64_t start = std::max<int64_t>(windowEnd - kSearchWindow, 0);
        const TBytes window = Read(start, windowEnd - start);
        const size_t at = window.rfind(needle);
        if (at != TBytes::npos)
            return start + static_cast<int64_t>(at);
        if (start == 0)
            break;
    }
    return -1;
}

int64_t TSmartPDFReader::FindForward(std::string_view needle, int64_t from)
{
    const auto overlap = static_cast<int64_t>(needle.size()) - 1;
    for (int64_t start = std::max<int64_t>(from, 0); start < m_size;
         start += kForwardChunk - overlap) {
        const TBytes chunk = Read(start, kForwardChunk);
        const size_t at = chunk.find(needle);
        if (at != TBytes::npos)
            return start + static_cast<int64_t>(at);
        if (static_cast<int64_t>(chunk.size()) < kForwardChunk)
            break;
    }
    return -1;
}

int64_t TSmartPDFReader::FindStartXRef()
{
    if (m_size == 0)
        return 0;
    int64_t eofPos = -1;
    const int64_t tailStart = std::max<int64_t>(m_size - kTailWindow, 0);
    const TBytes tail = Read(tailStart, kTailWindow);
    const size_t mark = tail.find("%%E");
    if (mark != TBytes::npos && tail.compare(mark, 5, "%%EOF") != 0) {
        // A cut-off end marker: the end of the file is just before the last "%%E".
        const int64_t at = FindBackward("%%E", m_size);
        if (at >= 0)
            eofPos = at > 0 ? at - 1 : 0;
    } else {
        // The last "%%EOF": incremental updates append after earlier ones.
        eofPos = FindBackward("%%EOF", m_size);
    }
    if (eofPos < 0)
        return 0;
    const int64_t keyword = FindBackward("startxref", eofPos);
    if (keyword < 0)
        return 0;
    const int64_t from = keyword + 9;
    const TBytes rest = Read(from, eofPos - from);
    std::string_view lines(rest);
    int64_t result = 0;
    while (!lines.empty()) {
        const size_t eol = lines.find_first_of("\r\n");
        const int64_t value = LineValue(lines.substr(0, eol));
        if (value > 0)
            result = value;
        if (eol == std::string_view::npos)
            break;
        lines.remove_prefix(eol + 1);
    }
    return result;
}

void TSmartPDFReader::ReadChain(int64_t offset)
{
    // A /Prev that points back to a section already read would otherwise loop forever.
    std::unordered_set<int64_t> visited;
    int64_t next = offset;
    for (int links = 0; next >= 0 && links < kMaxXRefChainDepth; ++links) {
        if (!visited.insert(next).second)
            break;
        next = ReadSection(next);
    }
}

void TSmartPDFReader::AddOffset(int64_t offset)
{
    // Extents are measured in 32-bit offsets, as the entry table keeps them.
    if (offset >= 0 && offset <= std::numeric_limits<int32_t>::max())
        m_offsets.Add(static_cast<int32_t>(offset));
}

void TSmartPDFReader::StoreEntry(int64_t number, int64_t field2, char type, int64_t field3)
{
    if (number < 0 || number > kMaxObjectNumber)
        return;
    if (type == 'n')
        AddOffset(field2);
    // The newest section is read first, so the first entry stored for a number wins.
    if (m_entries.size() >= kMaxSmartXRefEntries)
        return;
    const auto n = static_cast<int32_t>(number);
    m_entries.try_emplace(n, TSmartXRefEntry{n, field2, field3, type});
}

int64_t TSmartPDFReader::ReadSection(int64_t offset)
{
    AddOffset(offset);
    const int64_t start = std::max<int64_t>(offset - kSectionLead, 0);
    TBytes bytes = Read(start, kSectionWindow);
    std::string_view window(bytes);
    int64_t base = start;
    size_t xref = window.find("xref");
    const size_t txref = window.find("txref");
    size_t dict = window.find("<<");
    // The tail of a "startxref" is not the keyword: look again behind it.
    if (txref != std::string_view::npos && xref == txref + 1 && dict == std::string_view::npos) {
        window.remove_prefix(txref + 5);
        base += static_cast<int64_t>(txref + 5);
        xref = window.find("xref");
    }
    // An empty table ("xref", then "0 0") may have its trailer's "<<" inside the window.
    if (xref != std::string_view::npos && (dict == std::string_view::npos || dict < xref ||
                                           window.find("xref\n0 0") != std::string_view::npos))
        return ReadXRefTable(base + static_cast<int64_t>(xref) + 4);
    if (dict != std::string_view::npos)
        return ReadXRefStream(base + static_cast<int64_t>(dict));
    return -1;
}

int64_t TSmartPDFReader::ReadXRefTable(int64_t position)
{
    for (;;) {
        const TBytes head = Read(position, kSubsectionWindow);
        if (head.empty() || head.substr(0, 3).find('%') != TBytes::npos ||
            head.find("trailer") != TBytes::npos)
            break;
        size_t at = 0;
        while (at < head.size() && !IsDigit(head[at]))
            ++at;
        int64_t first = 0;
        int64_t count = 0;
        const bool haveFirst = ReadDigits(head, at, first);
        ++at; // the separator
        const bool haveCount = ReadDigits(head, at, count);
        if (!haveFirst || !haveCount || at >= head.size() ||
            (head[at] != '\r' && head[at] != '\n' && head[at] != ' ') || count <= 0)
            break;
        while (at < head.size() && !IsDigit(head[at]) && head[at] != '-')
            ++at;
        position += static_cast<int64_t>(at);
        if (!ReadTableEntries(first, count, position))
            break;
    }
    return ReadTableTrailer(position);
}

bool TSmartPDFReader::ReadTableEntries(int64_t first, int64_t count, int64_t& position)
{
    // The count is a claim: entries stop where the bytes do.
    for (int64_t done = 0; done < count;) {
        const int64_t batch = std::min(count - done, kEntryBatch);
        // One byte more than the batch, to see whether the last entry is 19 bytes long.
        const TBytes chunk = Read(position, batch * kEntryLength + 1);
        const auto size = static_cast<int64_t>(chunk.size());
        int64_t at = 0;
        for (int64_t i = 0; i < batch; ++i) {
            if (at + kEntryBody > size) {
                position += at;
                return false;
            }
            const std::string_view entry = std::string_view(chunk).substr(static_cast<size_t>(at));
            const char type = entry[17];
            StoreEntry(first + done + i, FieldValue(entry.substr(0, 10)),
                       type == 'n' || type == 'f' ? type : ' ', FieldValue(entry.substr(11, 5)));
            // Two end bytes make the entry 20 bytes long; writers that end it with a single
            // line end make it 19, which must not swallow the first byte of what follows.
            at += kEntryBody;
            for (int64_t end = 0; end < kEntryLength - kEntryBody && at < size; ++end, ++at)
                if (chunk[static_cast<size_t>(at)] != '\r' &&
                    chunk[static_cast<size_t>(at)] != '\n' && chunk[static_cast<size_t>(at)] != ' ')
                    break;
        }
        position += at;
        done += batch;
    }
    return true;
}

int64_t TSmartPDFReader::ReadTableTrailer(int64_t position)
{
    const int64_t at = FindForward("trailer", position);
    if (at < 0)
        return -1;
    TBytes text;
    size_t consumed = 0;
    TPDFDictionary* trailer = nullptr;
    for (const size_t window : {kTrailerWindow, kLongDictionaryWindow}) {
        text = Read(at, static_cast<int64_t>(window));
        const bool cutByWindow = text.size() == window;
        const size_t open = text.find("<<");
        const size_t close = text.rfind(">>");
        if (open == TBytes::npos || close == TBytes::npos || close < open)
            return -1;
        text = text.substr(open, close + 2 - open);
        trailer = AsKind<TPDFDictionary>(m_structure->ParseObjectCounted(text, consumed));
        if (!trailer)
            return -1;
        if (ClosedDictionary(text, consumed) || !cutByWindow)
            break;
    }
    m_trailers.push_back(trailer);
    if (const auto* prev = AsKind<TPDFNumeric>(trailer->GetValue("Prev")))
        return prev->AsInteger();
    return -1;
}

TPDFDictionary* TSmartPDFReader::ParseWindowDictionary(int64_t position, size_t window,
                                                       TBytes& text, size_t& consumed)
{
    text = Read(position, static_cast<int64_t>(window));
    auto* dict = AsKind<TPDFDictionary>(m_structure->ParseObjectCounted(text, consumed));
    if (dict && !ClosedDictionary(text, consumed) && text.size() == window &&
        window < kLongDictionaryWindow)
        return ParseWindowDictionary(position, kLongDictionaryWindow, text, consumed);
    return dict;
}

int64_t TSmartPDFReader::ReadXRefStream(int64_t position)
{
    TBytes text;
    size_t consumed = 0;
    TPDFDictionary* dict = ParseWindowDictionary(position, kXRefStreamWindow, text, consumed);
    if (!dict)
        return -1;
    const auto* type = AsKind<TPDFName>(dict->GetValue("Type"));
    if (!type || type->Value != "XRef" || !AsKind<TPDFNumeric>(dict->GetValue("Size")))
        return -1;
    m_xrefStream = true;

    // Subsections (first, count); the pairs are bounded by the array, never by a claimed count.
    std::vector<std::pair<int64_t, int64_t>> subsections;
    if (const auto* index = AsKind<TPDFArray>(dict->GetValue("Index"))) {
        for (int i = 0; i < index->Count(); i += 2)
            subsections.emplace_back(ItemNumber(index, i), ItemNumber(index, i + 1));
    } else {
        subsections.emplace_back(0, NumberOr(dict->GetValue("Size"), 0));
    }
    const int64_t prev = NumberOr(dict->GetValue("Prev"), 0);
    int64_t widths[3] = {0, 0, 0};
    const auto* w = AsKind<TPDFArray>(dict->GetValue("W"));
    const bool usable = w && w->Count() > 2;
    if (usable)
        for (int i = 0; i < 3; ++i)
            widths[i] = std::max<int64_t>(ItemNumber(w, i), 0);

    TBytes decoded;
    const auto* length = AsKind<TPDFNumeric>(dict->GetValue("Length"));
    if (usable && length && consumed <= text.size()) {
        // The first "stream" after the dictionary, unless another dictionary ends before it.
        const size_t keyword = text.find("stream", consumed);
        const size_t close = text.find(">>", consumed);
        if (keyword != TBytes::npos && (close == TBytes::npos || close > keyword)) {
            const size_t dataStart = StreamDataStart(text, keyword);
            if (dataStart != TBytes::npos) {
                // Decoded in a scratch structure: only the dictionary stays as a trailer.
                TPDFStructure scratch;
                TPDFDictionary* copy = scratch.NewDictionary();
                copy->Assign(dict);
                const TPDFStream* stream = scratch.NewStreamFromParts(
                    copy, Read(position + static_cast<int64_t>(dataStart), length->AsInteger()));
                decoded = stream->GetDecodedData();
            }
        }
    }

    ForEachXRefStreamEntry(decoded, widths, subsections,
                           [this](int64_t number, int64_t f2, char type, int64_t f3) {
                               StoreEntry(number, f2, type, f3);
                           });
    m_trailers.push_back(dict);
    return prev >= 1 ? prev : -1;
}

void TSmartPDFReader::RepairShiftedTable()
{
    // Some writers start the table with one entry too many: a zero entry, then the usual free
    // head, then object 1 in slot 2. Every entry then names the object one above its own.
    const TSmartXRefEntry* e0 = Entry(0);
    const TSmartXRefEntry* e1 = Entry(1);
    const TSmartXRefEntry* e2 = Entry(2);
    if (!e0 || !e1 || !e2 || e0->Field2 != 0 || e0->Field3 != 0 || e1->Field2 != 0 ||
        e1->Field3 != 65535 || Read(e2->Field2, 7) != kShiftedObjectHeader)
        return;
    std::unordered_map<int32_t, TSmartXRefEntry> shifted;
    shifted.reserve(m_entries.size());
    for (const auto& [number, entry] : m_entries) {
        if (number < 1)
            continue;
        TSmartXRefEntry moved = entry;
        moved.Number = number - 1;
        shifted.emplace(moved.Number, moved);
    }
    m_entries = std::move(shifted);
}

// ---------------------------------------------------------------------------------------------
// Repair

TPDFRepairScanner* TSmartPDFReader::RepairScan()
{
    if (m_repairScanned)
        return m_repair.get();
    m_repairScanned = true;
    // The one read of the whole file; sound files never get here.
    m_fileBytes = Read(0, m_size);
    auto scan = std::make_unique<TPDFRepairScanner>(m_fileBytes);
    if (scan->Scan())
        m_repair = std::move(scan);
    return m_repair.get();
}

bool TSmartPDFReader::RebuildFromScan()
{
    TPDFRepairScanner* scan = RepairScan();
    // Encrypted data without its encryption dictionary cannot be told from plain data.
    if (!scan || scan->EncryptionLost())
        return false;
    m_repaired = true;
    InstallRepairTable();
    // The scan may have found the encryption dictionary of a file whose trailer is lost.
    m_encrypted = !m_trailers.empty() && m_trailers[0]->IndexOf("Encrypt") >= 0;
    // The object streams of an encrypted file are read once a password gave the key.
    if (!m_encrypted && !scan->Expanded()) {
        scan->ExpandObjectStreams();
        InstallRepairTable();
    }
    // Objects but nothing that names a catalog: no document to tell anything about.
    return !m_trailers.empty() && m_trailers[0]->IndexOf("Root") >= 0;
}

void TSmartPDFReader::RefreshRepairedObjectStreams()
{
    if (!m_repair || !m_encrypted)
        return;
    m_repair->ExpandObjectStreams(OnDecryptObjectStream);
    if (m_repaired)
        InstallRepairTable();
}

void TSmartPDFReader::InstallRepairTable()
{
    m_entries.clear();
    for (const TRepairEntry& found : m_repair->Entries()) {
        if (m_entries.size() >= kMaxSmartXRefEntries)
            break;
        const TSmartXRefEntry entry =
            found.Compressed
                ? TSmartXRefEntry{found.Number, found.StreamNumber, found.StreamIndex, 'c'}
                : TSmartXRefEntry{found.Number, found.Offset, found.Generation, 'n'};
        m_entries.emplace(found.Number, entry);
    }
    // Every header and keyword ends the extent before it, superseded definitions included.
    m_offsets.Clear();
    for (const int64_t offset : m_repair->Boundaries())
        AddOffset(offset);
    m_offsets.Sort();
    m_trailers.clear();
    if (auto* trailer = AsKind<TPDFDictionary>(m_structure->ParseObject(m_repair->TrailerText())))
        m_trailers.push_back(trailer);
    m_encrypted = !m_trailers.empty() && m_trailers[0]->IndexOf("Encrypt") >= 0;
    m_cache.clear();
    m_objectStreams.clear();
}

const TRepairEntry* TSmartPDFReader::MendedEntry(int32_t number)
{
    TPDFRepairScanner* scan = RepairScan();
    if (!scan)
        return nullptr;
    if (!scan->Expanded())
        scan->ExpandObjectStreams(m_encrypted ? OnDecryptObjectStream
                                              : TPDFRepairScanner::TDecryptHook());
    return scan->Find(number);
}

std::vector<int32_t> TSmartPDFReader::InUseNumbers() const
{
    std::vector<int32_t> numbers;
    numbers.reserve(m_entries.size());
    for (const auto& [number, entry] : m_entries)
        if (entry.Type == 'n' || entry.Type == 'c')
            numbers.push_back(number);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

const TSmartXRefEntry* TSmartPDFReader::Entry(int32_t number) const
{
    const auto it = m_entries.find(number);
    return it == m_entries.end() ? nullptr : &it->second;
}

TPDFIndRef* TSmartPDFReader::TrailerReference(std::string_view key) const
{
    for (TPDFDictionary* trailer : m_trailers)
        if (trailer->IndexOf(key) >= 0)
            return AsKind<TPDFIndRef>(trailer->GetValue(key));
    return nullptr;
}

TPDFDictionary* TSmartPDFReader::TrailerDictionary(std::string_view key) const
{
    for (TPDFDictionary* trailer : m_trailers)
        if (trailer->IndexOf(key) >= 0)
            return AsKind<TPDFDictionary>(trailer->GetValue(key, true));
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Objects

TPDFObject* TSmartPDFReader::CacheLookup(int32_t number) const
{
    for (const auto& [n, object] : m_cache)
        if (n == number)
            return object;
    return nullptr;
}

bool TSmartPDFReader::IsCached(int32_t number) const
{
    return CacheLookup(number) != nullptr;
}

void TSmartPDFReader::CacheAdd(int32_t number, TPDFObject* object)
{
    if (m_cache.size() >= kSmartObjectCacheSize)
        m_cache.pop_front();
    m_cache.emplace_back(number, object);
}

void TSmartPDFReader::DropDecryptedCaches()
{
    m_objectStreams.clear();
    std::erase_if(m_cache, [this](const auto& item) {
        const TSmartXRefEntry* entry = Entry(item.first);
        return entry && entry->Type == 'c';
    });
}

TPDFObject* TSmartPDFReader::ReadObject(int32_t number, TPDFStructure* structure)
{
    if (m_status != kUsable)
        return nullptr;
    if (!structure) {
        if (TPDFObject* hit = CacheLookup(number))
            return hit;
    }
    TPDFObject* object = LoadObject(number, structure ? *structure : *m_structure);
    if (object && !structure)
        CacheAdd(number, object);
    return object;
}

TPDFObject* TSmartPDFReader::LoadObject(int32_t number, TPDFStructure& structure)
{
    const TSmartXRefEntry* entry = Entry(number);
    if (!entry)
        return nullptr;
    TLoadScope scope(*this, number);
    if (!scope.Entered())
        return nullptr;
    // Copied: reads below may not touch the table, but the entry is small.
    const TSmartXRefEntry e = *entry;
    TPDFObject* object = nullptr;
    int32_t generation = 0;
    if (e.Type == 'c') {
        object = LoadCompressed(e, structure);
    } else if (e.Type == 'n') {
        object = LoadUncompressed(e, structure);
        generation = ClampToInt32(e.Field3);
    }
    // Free entries name no object: their offset field is the next free object number.
    if (object)
        object->MarkIndirect(number, generation);
    return object;
}

TPDFObject* TSmartPDFReader::LoadUncompressed(const TSmartXRefEntry& entry,
                                              TPDFStructure& structure)
{
    const int64_t offset = entry.Field2;
    // Offset 0 is the header, never an object: such entries are holes left by their writers.
    if (offset <= 0 || offset >= m_size || offset > std::numeric_limits<int32_t>::max())
        return nullptr;
    // The extent runs to the next known offset (an object or a cross-reference section).
    int64_t end = m_offsets.NextGreater(static_cast<int32_t>(offset));
    if (end <= offset)
        end = m_size;
    TBytes text = Read(offset, end - offset);
    size_t bodyStart = MatchObjectHeader(text, entry.Number, entry.Field3);
    if (bodyStart == std::string_view::npos) {
        // The entry does not lead to the object's header: where the scan found the object,
        // if it did.
        const TRepairEntry* found = MendedEntry(entry.Number);
        if (found && found->Compressed)
            return LoadCompressed(
                TSmartXRefEntry{found->Number, found->StreamNumber, found->StreamIndex, 'c'},
                structure);
        if (found && found->Offset != offset) {
            TBytes mended = Read(found->Offset, found->Length);
            const size_t at = MatchObjectHeader(mended, found->Number, found->Generation);
            if (at != std::string_view::npos) {
                text = std::move(mended);
                bodyStart = at;
            }
        }
    }
    // As before the check: the text after the first "obj", whatever number it names.
    if (bodyStart == std::string_view::npos) {
        const size_t obj = text.find("obj");
        if (obj == TBytes::npos)
            return nullptr;
        bodyStart = obj + 3;
    }
    const std::string_view body = std::string_view(text).substr(bodyStart);
    size_t consumed = 0;
    TPDFObject* value = structure.ParseObjectCounted(body, consumed);
    if (auto* dict = AsKind<TPDFDictionary>(value))
        value = MakeStreamIfAny(dict, body, consumed, structure);
    return value;
}

// The stream data after a dictionary (ISO 32000-1 7.3.8). /Length is trusted when "endstream"
// follows the data; any other length, or none, is mended up to "endstream" within the object.
TPDFObject* TSmartPDFReader::MakeStreamIfAny(TPDFDictionary* dict, std::string_view text,
                                             size_t dictEnd, TPDFStructure& structure)
{
    if (text.find("stream") == std::string_view::npos || dictEnd > text.size() ||
        text.size() - dictEnd <= kMinStreamTail)
        return dict;
    const size_t keyword = text.find("stream", dictEnd);
    if (keyword == std::string_view::npos)
        return dict;
    const size_t start = StreamDataStart(text, keyword);
    if (start == std::string_view::npos)
        return dict;
    TPDFObject* lengthValue = dict->GetValue("Length");
    if (const auto* ref = AsKind<TPDFIndRef>(lengthValue))
        lengthValue = ReadObject(ref->RefNumber);
    // A missing or unresolvable length is mended like a wrong one: up to "endstream".
    const auto* number = AsKind<TPDFNumeric>(lengthValue);
    const size_t length = MendedStreamLength(text, start, number ? number->AsInteger() : 0);
    if (length == std::string_view::npos)
        return dict;
    TPDFStream* stream = structure.NewStreamFromParts(dict, TBytes(text.substr(start, length)));
    dict->SetValue("Length", structure.NewNumeric(static_cast<double>(length)));
    return stream;
}

TPDFObject* TSmartPDFReader::LoadCompressed(const TSmartXRefEntry& entry, TPDFStructure& structure)
{
    if (entry.Field2 < 0 || entry.Field2 > kMaxObjectNumber)
        return nullptr;
    const TObjectStream* os = ObjectStream(static_cast<int32_t>(entry.Field2));
    const int64_t k = entry.Field3;
    if (!os || !os->Usable || k < 0 || k >= os->N)
        return nullptr;
    const auto item = [os](int64_t i) { return os->Index[static_cast<size_t>(i)]; };
    if (item(2 * k) != entry.Number)
        return nullptr;
    const auto size = static_cast<int64_t>(os->Content.size());
    const int64_t start = os->First + item(2 * k + 1);
    int64_t end = k < os->N - 1 ? os->First + item(2 * k + 3) : size;
    // Offsets from the file: clip them to the content, an end before the start reads nothing.
    if (start < 0 || start > size)
        return nullptr;
    end = std::clamp(end, start, size);
    return structure.ParseObject(
        std::string_view(os->Content)
            .substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

const TSmartPDFReader::TObjectStream* TSmartPDFReader::ObjectStream(int32_t number)
{
    for (const TObjectStream& os : m_objectStreams)
        if (os.Number == number)
            return &os;
    const TSmartXRefEntry* entry = Entry(number);
    if (!entry)
        return nullptr;
    // The scope covers decoding too: a /Filter or /Length that leads back into this object
    // stream reads as null.
    TLoadScope scope(*this, number);
    if (!scope.Entered())
        return nullptr;
    const TSmartXRefEntry e = *entry;
    TObjectStream result;
    result.Number = number;
    // Read fresh, not through the object cache: decryption works on this copy in place.
    TPDFObject* object = nullptr;
    if (e.Type == 'n')
        object = LoadUncompressed(e, *m_structure);
    else if (e.Type == 'c')
        object = LoadCompressed(e, *m_structure);
    if (auto* stream = AsKind<TPDFStream>(object))
        DecodeObjectStream(*stream, number, e.Type == 'n' ? ClampToInt32(e.Field3) : 0, result);
    if (m_objectStreams.size() >= kMaxSmartObjectStreams)
        m_objectStreams.pop_front();
    m_objectStreams.push_back(std::move(result));
    return &m_objectStreams.back();
}

void TSmartPDFReader::DecodeObjectStream(TPDFStream& stream, int32_t number, int32_t generation,
                                         TObjectStream& out)
{
    if (m_encrypted && OnDecryptObjectStream)
        OnDecryptObjectStream(&stream, number, generation);
    const TPDFDictionary* dict = stream.Dictionary();
    if (dict->GetTypeName() != "ObjStm")
        return;
    const auto* n = AsKind<TPDFNumeric>(dict->GetValue("N", true));
    const auto* first = AsKind<TPDFNumeric>(dict->GetValue("First", true));
    if (!n || !first)
        return;
    out.N = n->AsInteger();
    out.First = first->AsInteger();
    if (out.N <= 0 || out.First < 0)
        return;
    out.Content = stream.GetDecodedData();
    // The offset table: N pairs of numbers before /First (ISO 32000-1 7.5.7).
    TPDFStructure scratch;
    const TBytes head = "[ " + out.Content.substr(0, static_cast<size_t>(out.First)) + " ]";
    const auto* index = AsKind<TPDFArray>(scratch.ParseObject(head));
    if (!index || index->Count() / 2 < out.N)
        return;
    out.Index.reserve(static_cast<size_t>(index->Count()));
    for (int i = 0; i < index->Count(); ++i)
        out.Index.push_back(ItemNumber(index, i));
    out.Usable = true;
}

} // namespace lumora
