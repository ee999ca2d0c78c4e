#include "LumoraXRef.h"

#include "LumoraLimits.h"
#include "LumoraScan.h"

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

namespace lumora {

namespace {

using namespace scan;

// Window sizes of the cross-reference walk. The section keyword is looked for from 10 bytes
// before the stated offset, because many writers are off by a line end or two.
constexpr int64_t kTailLength = 10;
constexpr int64_t kSectionLead = 10;
constexpr int64_t kSectionWindow = 40;
constexpr int64_t kSubsectionWindow = 20;
constexpr int64_t kTrailerWindow = 2048;
constexpr int64_t kXRefStreamWindow = 20480;
// A classic entry is "oooooooooo ggggg n" plus one or two line-end bytes (ISO 32000-1 7.5.4).
constexpr int64_t kEntryBody = 18;

// A numeric dictionary value as an integer (saturating), or `fallback` when not numeric.
int64_t NumberOr(const TPDFDictionary* dict, std::string_view key, int64_t fallback)
{
    const auto* n = AsKind<TPDFNumeric>(dict->GetValue(key));
    return n ? n->AsInteger() : fallback;
}

int64_t ItemNumber(const TPDFArray* array, int index)
{
    const auto* n = AsKind<TPDFNumeric>(array->Item(index));
    return n ? n->AsInteger() : 0;
}

class TDepthGuard
{
  public:
    explicit TDepthGuard(int& depth) : m_depth(depth) { ++m_depth; }
    ~TDepthGuard() { --m_depth; }
    TDepthGuard(const TDepthGuard&) = delete;
    TDepthGuard& operator=(const TDepthGuard&) = delete;

  private:
    int& m_depth;
};

} // namespace

std::string_view TPDFXRefReader::Window(int64_t offset, int64_t length) const
{
    const auto size = static_cast<int64_t>(m_data.size());
    if (length <= 0 || offset >= size || offset < 0)
        return {};
    const int64_t end = length > size - offset ? size : offset + length;
    return m_data.substr(static_cast<size_t>(offset), static_cast<size_t>(end - offset));
}

void TPDFXRefReader::FireEntry(int64_t number, int64_t field2, char type, int64_t field3)
{
    // Numbers past the cap cannot name an object this library keeps; dropping them also keeps
    // first + i from overflowing on absurd subsection headers.
    if (number < 0 || number > kMaxObjectNumber || !OnXRefEntry)
        return;
    OnXRefEntry(static_cast<int32_t>(number), field2, type, field3);
}

int64_t TPDFXRefReader::FindStartXRef() const
{
    const size_t size = m_data.size();
    if (size == 0)
        return 0;
    size_t eofPos = std::string_view::npos;
    const std::string_view tail = m_data.substr(size > kTailLength ? size - kTailLength : 0);
    const size_t mark = tail.find("%%E");
    if (mark != std::string_view::npos && tail.substr(mark, 5) != "%%EOF") {
        // A cut-off end marker: the end of the file is just before the last "%%E".
        for (size_t i = size >= 3 ? size - 3 : 0;; --i) {
            if (m_data.compare(i, 3, "%%E") == 0) {
                eofPos = i > 0 ? i - 1 : 0;
                break;
            }
            if (i == 0)
                break;
        }
    } else {
        // The last "%%EOF" of the file, wherever it is: incremental updates append after it.
        eofPos = m_data.rfind("%%EOF");
    }
    if (eofPos == std::string_view::npos)
        return 0;
    const size_t keyword = m_data.substr(0, eofPos).rfind("startxref");
    if (keyword == std::string_view::npos)
        return 0;
    const size_t from = keyword + 9;
    std::string_view rest = from < eofPos ? m_data.substr(from, eofPos - from) : std::string_view();
    int64_t result = 0;
    while (!rest.empty()) {
        const size_t eol = rest.find_first_of("\r\n");
        const int64_t value = LineValue(rest.substr(0, eol));
        if (value > 0)
            result = value;
        if (eol == std::string_view::npos)
            break;
        rest.remove_prefix(eol + 1);
    }
    return result;
}

bool TPDFXRefReader::ReadSection(int64_t offset)
{
    // A negative offset names no byte of the file; it would also read as the failure signal of
    // OnSectionStart.
    if (offset < 0)
        return false;
    if (m_visited.count(offset) != 0)
        return true;
    if (m_depth >= kMaxXRefChainDepth)
        return false;
    m_visited.insert(offset);
    TDepthGuard guard(m_depth);
    if (OnSectionStart)
        OnSectionStart(offset);

    const int64_t start = offset < kSectionLead ? 0 : offset - kSectionLead;
    const std::string_view window = Window(start, kSectionWindow);
    size_t xref = std::string_view::npos;
    for (size_t at = window.find("xref"); at != std::string_view::npos;
         at = window.find("xref", at + 1)) {
        // The tail of "startxref" is not the keyword.
        if (at == 0 || window[at - 1] != 't') {
            xref = at;
            break;
        }
    }
    const size_t obj = window.find(" obj");
    bool ok = false;
    if (xref == std::string_view::npos && obj != std::string_view::npos)
        ok = ReadXRefStream(start + static_cast<int64_t>(obj) + 4);
    else if (xref != std::string_view::npos && (obj == std::string_view::npos || xref < obj))
        ok = ReadXRefTable(start + static_cast<int64_t>(xref) + 4);
    if (!ok && OnSectionStart)
        OnSectionStart(-offset);
    return ok;
}

bool TPDFXRefReader::ReadXRefTable(int64_t position)
{
    int64_t pos = position;
    while (ReadTableEntries(pos)) {
    }
    return ReadTableTrailer(pos);
}

// One subsection: header "first count" and its entries. False when the table has ended.
bool TPDFXRefReader::ReadTableEntries(int64_t& pos)
{
    const std::string_view head = Window(pos, kSubsectionWindow);
    if (head.empty() || head.substr(0, 3).find('%') != std::string_view::npos ||
        head.find("trailer") != std::string_view::npos)
        return false;
    const auto size = static_cast<int64_t>(m_data.size());
    auto skipNonDigits = [&] {
        while (pos < size && !IsDigit(m_data[static_cast<size_t>(pos)]))
            ++pos;
    };
    auto readDigits = [&](int64_t& value) {
        const int64_t from = pos;
        value = 0;
        while (pos < size && IsDigit(m_data[static_cast<size_t>(pos)]))
            value = std::min(value * 10 + (m_data[static_cast<size_t>(pos++)] - '0'), kDigitCap);
        return pos > from;
    };
    int64_t first = 0;
    int64_t count = 0;
    skipNonDigits();
    const bool haveFirst = readDigits(first);
    skipNonDigits();
    const bool haveCount = readDigits(count);
    // Checked before skipping to the first entry, so that the skip cannot run past "trailer".
    if (!haveFirst || !haveCount || count <= 0)
        return false;
    skipNonDigits();
    // The count is a claim: entries stop where the bytes do.
    for (int64_t i = 0; i < count; ++i) {
        const std::string_view entry = Window(pos, kEntryBody);
        if (static_cast<int64_t>(entry.size()) < kEntryBody) {
            pos = size;
            return false;
        }
        const char kind = entry[17];
        FireEntry(first + i, FieldValue(entry.substr(0, 10)),
                  kind == 'n' || kind == 'f' ? kind : ' ', FieldValue(entry.substr(11, 5)));
        pos += kEntryBody;
        // One- and two-byte line ends are both common.
        while (pos < size && (m_data[static_cast<size_t>(pos)] == '\r' ||
                              m_data[static_cast<size_t>(pos)] == '\n' ||
                              m_data[static_cast<size_t>(pos)] == ' '))
            ++pos;
    }
    return true;
}

bool TPDFXRefReader::ReadTableTrailer(int64_t position)
{
    if (position < 0 || position >= static_cast<int64_t>(m_data.size()))
        return false;
    const size_t at = m_data.find("trailer", static_cast<size_t>(position));
    if (at == std::string_view::npos)
        return false;
    const std::string_view window = Window(static_cast<int64_t>(at), kTrailerWindow);
    const size_t open = window.find("<<", 7);
    if (open == std::string_view::npos || window.find(">>", open + 2) == std::string_view::npos)
        return false;
    TPDFStructure structure;
    const auto* trailer = AsKind<TPDFDictionary>(structure.ParseObject(window.substr(7)));
    if (!trailer)
        return false;
    if (OnTrailer)
        OnTrailer(trailer->SerializeText());
    if (AsKind<TPDFNumeric>(trailer->GetValue("XRefStm"))) {
        // A hybrid file (ISO 32000-1 7.5.8.4): the stream's entries come before older sections.
        m_hybrid = true;
        ReadSection(NumberOr(trailer, "XRefStm", 0));
    }
    if (AsKind<TPDFNumeric>(trailer->GetValue("Prev")))
        return ReadSection(NumberOr(trailer, "Prev", 0));
    return true;
}

bool TPDFXRefReader::ReadXRefStream(int64_t position)
{
    const std::string_view window = Window(position, kXRefStreamWindow);
    TPDFStructure structure;
    size_t consumed = 0;
    auto* dict = AsKind<TPDFDictionary>(structure.ParseObjectCounted(window, consumed));
    if (!dict)
        return false;
    const auto* type = AsKind<TPDFName>(dict->GetValue("Type"));
    if (!type || type->Value != "XRef" || !AsKind<TPDFNumeric>(dict->GetValue("Size")))
        return false;

    // Subsections (first, count); the pairs are bounded by the array, never by a claimed count.
    std::vector<std::pair<int64_t, int64_t>> subsections;
    if (const auto* index = AsKind<TPDFArray>(dict->GetValue("Index"))) {
        for (int i = 0; i < index->Count(); i += 2)
            subsections.emplace_back(ItemNumber(index, i), ItemNumber(index, i + 1));
    } else {
        subsections.emplace_back(0, NumberOr(dict, "Size", 0));
    }
    const int64_t prev = NumberOr(dict, "Prev", 0);
    int64_t widths[3] = {0, 0, 0};
    const auto* w = AsKind<TPDFArray>(dict->GetValue("W"));
    const bool usable = w && w->Count() > 2;
    if (usable)
        for (int i = 0; i < 3; ++i)
            widths[i] = std::max<int64_t>(ItemNumber(w, i), 0);

    TBytes decoded;
    if (usable) {
        const size_t keyword =
            consumed <= window.size() ? window.find("stream", consumed) : std::string_view::npos;
        const size_t close =
            consumed <= window.size() ? window.find(">>", consumed) : std::string_view::npos;
        const auto* length = AsKind<TPDFNumeric>(dict->GetValue("Length"));
        if (keyword != std::string_view::npos &&
            (close == std::string_view::npos || close > keyword) && length) {
            const size_t dataStart = StreamDataStart(window, keyword);
            if (dataStart != std::string_view::npos) {
                const std::string_view raw =
                    Window(position + static_cast<int64_t>(dataStart), length->AsInteger());
                TPDFStream* stream = structure.NewStreamFromParts(dict, TBytes(raw));
                decoded = stream->GetDecodedData();
            }
        }
    }

    ForEachXRefStreamEntry(decoded, widths, subsections,
                           [this](int64_t number, int64_t f2, char type, int64_t f3) {
                               FireEntry(number, f2, type, f3);
                           });

    if (OnTrailer)
        OnTrailer(dict->SerializeText());
    if (prev >= 1)
        return ReadSection(prev);
    return true;
}

} // namespace lumora
