#include "LumoraRepair.h"

#include "LumoraLimits.h"
#include "LumoraScan.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace lumora {

namespace {

using namespace scan;

constexpr std::string_view kObj = "obj";
constexpr std::string_view kStream = "stream";
constexpr std::string_view kEndstream = "endstream";
constexpr std::string_view kTrailer = "trailer";
constexpr std::string_view kXRef = "xref";
constexpr std::string_view kStartXRef = "startxref";
// White space allowed between the parts of "n g obj"; real files use one or two bytes.
constexpr size_t kMaxHeaderGap = 16;
// Text looked at after a stray "/ID" for the identifier array, and how many such places are
// tried from the end of the file.
constexpr size_t kMaxIdText = 200;
constexpr int kMaxIdTries = 64;
// Digits of an object number (kMaxObjectNumber has 7) and of a generation (at most 65535).
constexpr size_t kMaxNumberDigits = 10;
constexpr size_t kMaxGenerationDigits = 5;
constexpr int64_t kMaxGeneration = 65535;
// Keys of a trailer or cross-reference stream dictionary that describe the section they came
// with, not the document.
constexpr std::string_view kSectionKeys[] = {"Prev",  "XRefStm", "Type",         "W",
                                             "Index", "Length",  "Filter",       "DecodeParms",
                                             "F",     "FFilter", "FDecodeParms", "DL"};

// Delimiters and white space end a keyword (ISO 32000-1 7.2.2).
bool IsRegular(char c)
{
    switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%':
        return false;
    default:
        return !IsWhite(c);
    }
}

// `word` at `at` as a keyword: not part of a longer run of regular characters.
bool KeywordAt(std::string_view data, size_t at, std::string_view word)
{
    if (data.compare(at, word.size(), word) != 0)
        return false;
    // A name such as /stream is not the keyword either.
    if (at > 0 && (IsRegular(data[at - 1]) || data[at - 1] == '/'))
        return false;
    const size_t end = at + word.size();
    return end >= data.size() || !IsRegular(data[end]);
}

int64_t IntegerOf(const TPDFObject* value, int64_t fallback)
{
    const auto* n = AsKind<TPDFNumeric>(value);
    return n ? n->AsInteger() : fallback;
}

} // namespace

void TPDFRepairScanner::Reset()
{
    m_headers.clear();
    m_trailerKeywords.clear();
    m_boundaries.clear();
    m_trailers.clear();
    m_winners.clear();
    m_entries.clear();
    m_trailer.clear();
    m_highest = 0;
    m_expanded = false;
}

bool TPDFRepairScanner::Scan()
{
    Reset();
    const std::string_view d = m_data;
    // Once a search for "endstream" failed from some offset, none follows any later offset.
    size_t noEndstreamFrom = std::string_view::npos;
    size_t p = 0;
    while (p < d.size() && m_boundaries.size() < 2 * kMaxRepairObjects &&
           m_headers.size() < kMaxRepairObjects) {
        p = d.find_first_of("ostx", p);
        if (p == std::string_view::npos)
            break;
        THeader header;
        if (d[p] == 'o' && MatchHeader(p, header)) {
            m_headers.push_back(header);
            m_boundaries.push_back(header.Offset);
            p += kObj.size();
        } else if (d[p] == 's' && KeywordAt(d, p, kStartXRef)) {
            m_boundaries.push_back(static_cast<int64_t>(p));
            p += kStartXRef.size();
        } else if (d[p] == 's' && KeywordAt(d, p, kStream)) {
            p = SkipStream(p, noEndstreamFrom);
        } else if (d[p] == 't' && KeywordAt(d, p, kTrailer)) {
            m_boundaries.push_back(static_cast<int64_t>(p));
            m_trailerKeywords.push_back(static_cast<int64_t>(p));
            p += kTrailer.size();
        } else if (d[p] == 'x' && KeywordAt(d, p, kXRef)) {
            m_boundaries.push_back(static_cast<int64_t>(p));
            p += kXRef.size();
        } else {
            ++p;
        }
    }
    // Found left to right, so already ascending.
    const auto size = static_cast<int64_t>(d.size());
    for (size_t i = 0; i < m_headers.size(); ++i) {
        const auto next =
            std::upper_bound(m_boundaries.begin(), m_boundaries.end(), m_headers[i].Offset);
        m_headers[i].End = next == m_boundaries.end() ? size : *next;
    }
    ClassifyHeaders();
    ReadTrailers();
    ChooseWinners();
    Finish({}, {});
    return !m_entries.empty();
}

// "n g obj" ending with the "obj" at `at`: white space, a generation, white space and a number
// before it. Anything but a digit or a sign may come before the number, since some writers put
// the next header right after "endobj". After "obj" the loader's header rule applies: white
// space, or a dictionary, an array or a name glued to it.
bool TPDFRepairScanner::MatchHeader(size_t at, THeader& header) const
{
    const std::string_view d = m_data;
    if (d.compare(at, kObj.size(), kObj) != 0)
        return false;
    const std::string_view after = d.substr(at + kObj.size());
    if (at == 0 || !IsWhite(d[at - 1]) ||
        !(after.empty() || IsWhite(after.front()) || after.starts_with("<<") ||
          after.starts_with("[") || after.starts_with("/")))
        return false;
    size_t p = at;
    auto skipWhite = [&] {
        const size_t from = p;
        while (p > 0 && IsWhite(d[p - 1]) && from - p < kMaxHeaderGap)
            --p;
        return p < from && (p == 0 || !IsWhite(d[p - 1]));
    };
    auto digits = [&](size_t limit, int64_t& value) {
        const size_t end = p;
        while (p > 0 && IsDigit(d[p - 1]) && end - p <= limit)
            --p;
        if (p == end || end - p > limit)
            return false;
        value = 0;
        for (size_t i = p; i < end; ++i)
            value = value * 10 + (d[i] - '0');
        return true;
    };
    int64_t generation = 0;
    int64_t number = 0;
    if (!skipWhite() || !digits(kMaxGenerationDigits, generation) || !skipWhite() ||
        !digits(kMaxNumberDigits, number))
        return false;
    // A real number or a signed one is not an object number.
    if (p > 0 && (d[p - 1] == '.' || d[p - 1] == '-' || d[p - 1] == '+'))
        return false;
    if (number < 1 || number > kMaxObjectNumber || generation > kMaxGeneration)
        return false;
    header.Number = static_cast<int32_t>(number);
    header.Generation = static_cast<int32_t>(generation);
    header.Offset = static_cast<int64_t>(p);
    header.Body = static_cast<int64_t>(at + kObj.size());
    return true;
}

// Steps over the data of the stream whose keyword is at `at`; gives where scanning goes on.
size_t TPDFRepairScanner::SkipStream(size_t at, size_t& noEndstreamFrom)
{
    const std::string_view d = m_data;
    const size_t start = StreamDataStart(d, at);
    if (start == std::string_view::npos)
        return at + kStream.size();
    // The first stream of the latest object: a direct /Length in its dictionary is trusted
    // when "endstream" follows the data, so that "endstream" inside the data does not end it.
    if (!m_headers.empty() && m_headers.back().Stream < 0) {
        THeader& header = m_headers.back();
        header.Stream = static_cast<int64_t>(at);
        const size_t end =
            EndstreamAfter(d, start, DirectLength(header.Body, static_cast<int64_t>(at)));
        if (end != std::string_view::npos)
            return end + kEndstream.size();
    }
    // A stream cut off before its "endstream" (a truncated file) steps over nothing, so that
    // the objects after it are still found.
    if (noEndstreamFrom != std::string_view::npos && start >= noEndstreamFrom)
        return at + kStream.size();
    const size_t end = d.find(kEndstream, start);
    if (end == std::string_view::npos) {
        noEndstreamFrom = start;
        return at + kStream.size();
    }
    return end + kEndstream.size();
}

// The number after the last "/Length" key in [from, to) when it is a direct integer; -1 when
// there is none or it is a reference.
int64_t TPDFRepairScanner::DirectLength(int64_t from, int64_t to) const
{
    if (from < 0 || to <= from)
        return -1;
    const std::string_view text =
        m_data.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
    for (size_t key = text.rfind("/Length"); key != std::string_view::npos;
         key = key == 0 ? std::string_view::npos : text.rfind("/Length", key - 1)) {
        size_t p = key + 7;
        if (p < text.size() && IsRegular(text[p]))
            continue; // /Length1 and the like
        while (p < text.size() && IsWhite(text[p]))
            ++p;
        int64_t value = 0;
        const size_t first = p;
        while (p < text.size() && IsDigit(text[p]) && p - first < kMaxNumberDigits + 2)
            value = value * 10 + (text[p++] - '0');
        if (p == first)
            return -1;
        // "n g R" is a reference: its value is not known here.
        size_t q = p;
        while (q < text.size() && IsWhite(text[q]))
            ++q;
        if (q < text.size() && IsDigit(text[q]))
            return -1;
        return value;
    }
    return -1;
}

std::string_view TPDFRepairScanner::HeaderText(const THeader& header) const
{
    if (header.End <= header.Body)
        return {};
    return m_data.substr(static_cast<size_t>(header.Body),
                         static_cast<size_t>(header.End - header.Body));
}

// Object streams, cross-reference streams and catalogs are told by their /Type; only
// dictionaries that name one of them are parsed.
void TPDFRepairScanner::ClassifyHeaders()
{
    std::vector<THeader*> xrefStreams;
    for (THeader& header : m_headers) {
        std::string_view text = HeaderText(header);
        if (header.Stream >= header.Body && header.Stream < header.End)
            text = text.substr(0, static_cast<size_t>(header.Stream - header.Body));
        const bool objStm = text.find("/ObjStm") != std::string_view::npos;
        const bool xref = text.find("/XRef") != std::string_view::npos;
        const bool catalog = text.find("/Catalog") != std::string_view::npos;
        const bool encryption = text.find("/Filter") != std::string_view::npos &&
                                text.find("/O") != std::string_view::npos &&
                                text.find("/U") != std::string_view::npos &&
                                text.find("/P") != std::string_view::npos;
        if (!objStm && !xref && !catalog && !encryption)
            continue;
        TPDFStructure structure;
        const auto* dict = AsKind<TPDFDictionary>(structure.ParseObject(text));
        if (!dict)
            continue;
        const TBytes type = dict->GetTypeName();
        if (type == "ObjStm") {
            header.ObjectStream = true;
        } else if (type == "Catalog") {
            header.Catalog = true;
            header.CatalogHasPages = dict->IndexOf("Pages") >= 0;
        } else if (type == "XRef") {
            m_trailers.emplace_back(header.Offset, dict->SerializeText());
        } else if (encryption && dict->GetName("Filter") &&
                   AsKind<TPDFString>(dict->GetValue("O")) &&
                   AsKind<TPDFString>(dict->GetValue("U")) &&
                   AsKind<TPDFNumeric>(dict->GetValue("P"))) {
            // ISO 32000-1 7.6.1, 7.6.3.2: an encryption dictionary of a password handler.
            header.Encryption = true;
        }
    }
}

void TPDFRepairScanner::ReadTrailers()
{
    for (const int64_t at : m_trailerKeywords) {
        const auto next = std::upper_bound(m_boundaries.begin(), m_boundaries.end(), at);
        const int64_t end =
            next == m_boundaries.end() ? static_cast<int64_t>(m_data.size()) : *next;
        const int64_t from = at + static_cast<int64_t>(kTrailer.size());
        if (end <= from)
            continue;
        TPDFStructure structure;
        const auto* dict = AsKind<TPDFDictionary>(structure.ParseObject(
            m_data.substr(static_cast<size_t>(from), static_cast<size_t>(end - from))));
        if (dict)
            m_trailers.emplace_back(at, dict->SerializeText());
    }
    std::stable_sort(m_trailers.begin(), m_trailers.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // The newest ones count most; older ones beyond the cap are dropped.
    if (m_trailers.size() > kMaxRepairTrailers)
        m_trailers.erase(m_trailers.begin(),
                         m_trailers.end() - static_cast<std::ptrdiff_t>(kMaxRepairTrailers));
}

void TPDFRepairScanner::ChooseWinners()
{
    std::vector<size_t> order(m_headers.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Headers are in file order: the last one of each number is the newest definition.
    std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
        return m_headers[a].Number < m_headers[b].Number;
    });
    for (size_t i = 0; i < order.size(); ++i)
        if (i + 1 == order.size() || m_headers[order[i + 1]].Number != m_headers[order[i]].Number)
            m_winners.push_back(order[i]);
}

bool TPDFRepairScanner::HasObjectStreams() const
{
    return std::any_of(m_winners.begin(), m_winners.end(),
                       [this](size_t i) { return m_headers[i].ObjectStream; });
}

void TPDFRepairScanner::ExpandObjectStreams(const TDecryptHook& decrypt)
{
    std::vector<TRepairEntry> members;
    std::vector<TCatalog> catalogs;
    size_t expanded = 0;
    for (const size_t i : m_winners) {
        if (!m_headers[i].ObjectStream)
            continue;
        if (++expanded > kMaxRepairObjectStreams)
            break;
        try {
            ExpandOne(m_headers[i], decrypt, members, catalogs);
        } catch (const std::exception&) {
            // An object stream that cannot be decrypted or decoded gives no members.
        }
    }
    Finish(members, std::move(catalogs));
    m_expanded = true;
}

// The members of one object stream (ISO 32000-1 7.5.7): the object numbers in its index, each
// defined where the object stream is.
void TPDFRepairScanner::ExpandOne(const THeader& header, const TDecryptHook& decrypt,
                                  std::vector<TRepairEntry>& members,
                                  std::vector<TCatalog>& catalogs)
{
    const std::string_view text = HeaderText(header);
    TPDFStructure structure;
    size_t consumed = 0;
    auto* dict = AsKind<TPDFDictionary>(structure.ParseObjectCounted(text, consumed));
    if (!dict || consumed > text.size())
        return;
    const size_t keyword = text.find(kStream, consumed);
    const size_t start =
        keyword == std::string_view::npos ? keyword : StreamDataStart(text, keyword);
    if (start == std::string_view::npos)
        return;
    const int64_t claimed = StreamLength(structure, dict);
    size_t length = 0;
    if (EndstreamAfter(text, start, claimed) != std::string_view::npos) {
        length = static_cast<size_t>(claimed);
    } else {
        // A wrong /Length is mended up to "endstream", or the data runs to the extent's end.
        const size_t end = text.find(kEndstream, start);
        length = (end == std::string_view::npos ? text.size() : end) - start;
        while (length > 0 && (text[start + length - 1] == '\n' || text[start + length - 1] == '\r'))
            --length;
    }
    TPDFStream* stream = structure.NewStreamFromParts(dict, TBytes(text.substr(start, length)));
    if (decrypt)
        decrypt(stream, header.Number, header.Generation);
    const TBytes content = stream->GetDecodedData();
    const int64_t first = IntegerOf(dict->GetValue("First", true), -1);
    const int64_t n = IntegerOf(dict->GetValue("N", true), 0);
    if (first < 0 || n <= 0 || static_cast<uint64_t>(first) > content.size())
        return;
    const auto* index = AsKind<TPDFArray>(
        structure.ParseObject("[ " + content.substr(0, static_cast<size_t>(first)) + " ]"));
    if (!index)
        return;
    // /N is a claim: only pairs present in the index count.
    const int64_t pairs = std::min<int64_t>(n, index->Count() / 2);
    for (int64_t k = 0; k < pairs && members.size() < kMaxRepairObjects; ++k) {
        const int64_t number = IntegerOf(index->Item(static_cast<int>(2 * k)), 0);
        if (number < 1 || number > kMaxObjectNumber)
            continue;
        TRepairEntry member;
        member.Number = static_cast<int32_t>(number);
        member.Compressed = true;
        member.StreamNumber = header.Number;
        member.StreamIndex = static_cast<int32_t>(k);
        members.push_back(member);
        // A catalog may live here too; its text runs to the next member's offset.
        const int64_t begin = first + IntegerOf(index->Item(static_cast<int>(2 * k + 1)), -1);
        int64_t end = k + 1 < pairs
                          ? first + IntegerOf(index->Item(static_cast<int>(2 * k + 3)), -1)
                          : static_cast<int64_t>(content.size());
        if (begin < first || begin > static_cast<int64_t>(content.size()))
            continue;
        if (end < begin || end > static_cast<int64_t>(content.size()))
            end = static_cast<int64_t>(content.size());
        const std::string_view body = std::string_view(content).substr(
            static_cast<size_t>(begin), static_cast<size_t>(end - begin));
        if (body.find("/Catalog") == std::string_view::npos)
            continue;
        const auto* candidate = AsKind<TPDFDictionary>(structure.ParseObject(body));
        if (candidate && candidate->GetTypeName() == "Catalog")
            catalogs.push_back({header.Offset, static_cast<int32_t>(k), header.Number,
                                member.Number, 0, candidate->IndexOf("Pages") >= 0});
    }
}

// /Length of an object stream: a direct number, or a reference to an uncompressed object in
// force that holds one. -1 when unknown.
int64_t TPDFRepairScanner::StreamLength(TPDFStructure& structure, const TPDFDictionary* dict) const
{
    const TPDFObject* value = dict->GetValue("Length");
    if (const auto* ref = AsKind<TPDFIndRef>(value)) {
        const auto it = std::lower_bound(
            m_winners.begin(), m_winners.end(), ref->RefNumber,
            [this](size_t i, int32_t number) { return m_headers[i].Number < number; });
        if (it == m_winners.end() || m_headers[*it].Number != ref->RefNumber)
            return -1;
        value = structure.ParseObject(HeaderText(m_headers[*it]));
    }
    return IntegerOf(value, -1);
}

void TPDFRepairScanner::Finish(const std::vector<TRepairEntry>& members,
                               std::vector<TCatalog> catalogs)
{
    // Each number's definition in force, with the offset it counts as defined at.
    std::unordered_map<int32_t, size_t> slot;
    std::vector<std::pair<TRepairEntry, int64_t>> chosen;
    std::unordered_set<int32_t> containers;
    for (const size_t i : m_winners) {
        const THeader& h = m_headers[i];
        TRepairEntry entry;
        entry.Number = h.Number;
        entry.Generation = h.Generation;
        entry.Offset = h.Offset;
        entry.Length = h.End - h.Offset;
        slot[h.Number] = chosen.size();
        chosen.emplace_back(entry, h.Offset);
        if (h.ObjectStream)
            containers.insert(h.Number);
        if (h.Catalog)
            catalogs.push_back({h.Offset, -1, 0, h.Number, h.Generation, h.CatalogHasPages});
    }
    // Members come in file order of their object streams, index ascending, so a later one
    // replaces an earlier one at the same position.
    std::unordered_map<int32_t, int64_t> containerOffset;
    for (const size_t i : m_winners)
        if (m_headers[i].ObjectStream)
            containerOffset[m_headers[i].Number] = m_headers[i].Offset;
    for (const TRepairEntry& member : members) {
        // A member that claims an object stream's own number would cut off its siblings.
        if (containers.count(member.Number) != 0)
            continue;
        const int64_t position = containerOffset[member.StreamNumber];
        const auto it = slot.find(member.Number);
        if (it == slot.end()) {
            slot[member.Number] = chosen.size();
            chosen.emplace_back(member, position);
        } else if (position >= chosen[it->second].second) {
            chosen[it->second] = {member, position};
        }
    }
    m_entries.clear();
    m_entries.reserve(chosen.size());
    for (const auto& [entry, position] : chosen)
        m_entries.push_back(entry);
    std::sort(m_entries.begin(), m_entries.end(),
              [](const TRepairEntry& a, const TRepairEntry& b) { return a.Number < b.Number; });
    m_highest = m_entries.empty() ? 0 : m_entries.back().Number;

    // Only catalogs still in force count, the newest one with a page tree first.
    std::erase_if(catalogs, [this](const TCatalog& c) {
        const TRepairEntry* entry = Find(c.Number);
        return !entry || (c.Index < 0 ? entry->Compressed
                                      : !entry->Compressed || entry->StreamNumber != c.Stream ||
                                            entry->StreamIndex != c.Index);
    });
    std::stable_sort(catalogs.begin(), catalogs.end(), [](const TCatalog& a, const TCatalog& b) {
        if (a.HasPages != b.HasPages)
            return !a.HasPages;
        return a.Position != b.Position ? a.Position < b.Position : a.Index < b.Index;
    });

    TPDFStructure structure;
    std::vector<std::pair<TBytes, TPDFObject*>> keys;
    for (const auto& [at, text] : m_trailers) {
        const auto* dict = AsKind<TPDFDictionary>(structure.ParseObject(text));
        for (int i = 0; dict && i < dict->EntryCount(); ++i) {
            const TPDFDictEntry e = dict->EntryAt(i);
            if (!e.Key)
                continue;
            const auto same = std::find_if(keys.begin(), keys.end(),
                                           [&e](const auto& k) { return k.first == e.Key->Value; });
            if (same != keys.end())
                same->second = e.Value;
            else
                keys.emplace_back(e.Key->Value, e.Value);
        }
    }
    TPDFDictionary* trailer = structure.NewDictionary();
    for (const auto& [key, value] : keys)
        if (std::find(std::begin(kSectionKeys), std::end(kSectionKeys), key) ==
            std::end(kSectionKeys))
            trailer->SetValue(key, value);
    trailer->SetValue("Size", structure.NewNumeric(static_cast<double>(m_highest) + 1));
    const auto* root = AsKind<TPDFIndRef>(trailer->GetValue("Root"));
    if ((!root || !Find(root->RefNumber)) && !catalogs.empty())
        trailer->SetValue("Root",
                          structure.NewIndRef(catalogs.back().Number, catalogs.back().Generation));
    RecoverEncryption(structure, *trailer);
    m_trailer = trailer->SerializeText();
}

// A file whose trailers are lost still holds its encryption dictionary as an object; without
// it the file would be read as plain and its ciphertext copied as content. The document's
// identifier lives only in trailers; the last "/ID [<...> <...>]" left anywhere in the file is
// the best remaining guess (revisions 5 and 6 do not need it).
void TPDFRepairScanner::RecoverEncryption(TPDFStructure& structure, TPDFDictionary& trailer)
{
    m_encryptionLost = false;
    const auto* named = AsKind<TPDFIndRef>(trailer.GetValue("Encrypt"));
    if (named && Find(named->RefNumber))
        return;
    if (trailer.GetDictionary("Encrypt"))
        return;
    const THeader* found = nullptr;
    for (const size_t i : m_winners)
        if (m_headers[i].Encryption && (!found || m_headers[i].Offset > found->Offset))
            found = &m_headers[i];
    if (!found) {
        m_encryptionLost = m_data.find("/Encrypt") != std::string_view::npos;
        return;
    }
    if (trailer.GetArray("ID") || FindId(structure, trailer)) {
        trailer.SetValue("Encrypt", structure.NewIndRef(found->Number, found->Generation));
        return;
    }
    // Revisions 5 and 6 derive the key without the identifier; older ones cannot.
    const auto* dict = AsKind<TPDFDictionary>(structure.ParseObject(HeaderText(*found)));
    if (dict && dict->GetInteger("R", 0) >= 5)
        trailer.SetValue("Encrypt", structure.NewIndRef(found->Number, found->Generation));
    else
        m_encryptionLost = true;
}

bool TPDFRepairScanner::FindId(TPDFStructure& structure, TPDFDictionary& trailer) const
{
    int tries = 0;
    for (size_t at = m_data.rfind("/ID");
         at != std::string_view::npos && at > 0 && tries < kMaxIdTries;
         at = m_data.rfind("/ID", at - 1), ++tries) {
        const std::string_view rest = m_data.substr(at + 3, kMaxIdText);
        const size_t open = rest.find_first_not_of(" \t\r\n\f");
        const size_t close = rest.find(']');
        if (open == std::string_view::npos || rest[open] != '[' || close == std::string_view::npos)
            continue;
        auto* id = AsKind<TPDFArray>(structure.ParseObject(rest.substr(open, close - open + 1)));
        if (id && id->Count() == 2 && AsKind<TPDFString>(id->Item(0))) {
            trailer.SetValue("ID", id);
            return true;
        }
    }
    return false;
}

const TRepairEntry* TPDFRepairScanner::Find(int32_t number) const
{
    const auto it =
        std::lower_bound(m_entries.begin(), m_entries.end(), number,
                         [](const TRepairEntry& entry, int32_t n) { return entry.Number < n; });
    return it == m_entries.end() || it->Number != number ? nullptr : &*it;
}

} // namespace lumora
