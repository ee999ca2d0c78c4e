#include "LumoraPageExtraction.h"

#include "LumoraDocument.h"
#include "LumoraLimits.h"
#include "LumoraPageTree.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <span>
#include <unordered_set>
#include <utility>

namespace lumora {

namespace {

constexpr double kDefaultWidth = 612;
constexpr double kDefaultHeight = 792;

// A decimal integer made of digits only; false for an empty text or one past 32 bits.
bool ParseDecimal(std::string_view text, int32_t& value)
{
    if (text.empty() || text.find('-') != std::string_view::npos)
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// The references of a freshly parsed value in text order (the order the parser made them),
// each with whether it is met outside the shared resources (`own`, or under an /XObject key).
// Parsed trees are at most kMaxNestingDepth deep; the bound only guards trees made by code.
// Numbers, names and strings hold no reference: most members of a parsed tree are such leaves,
// and the walk does not descend into them.
bool MayHoldReference(const TPDFObject* object)
{
    switch (object ? object->Kind() : TPDFObjectKind::Null) {
    case TPDFObjectKind::IndRef:
    case TPDFObjectKind::Array:
    case TPDFObjectKind::Dictionary:
    case TPDFObjectKind::Stream:
        return true;
    default:
        return false;
    }
}

void CollectReferences(TPDFObject* object, std::vector<TPDFIndRef*>& refs,
                       std::vector<uint8_t>& own, bool isOwn, int depth = 0)
{
    if (!object || depth > kMaxObjectTreeDepth)
        return;
    if (auto* ref = AsKind<TPDFIndRef>(object)) {
        refs.push_back(ref);
        own.push_back(isOwn ? 1 : 0);
    } else if (const auto* array = AsKind<TPDFArray>(object)) {
        for (int i = 0; i < array->Count(); ++i)
            if (TPDFObject* item = array->Item(i); MayHoldReference(item))
                CollectReferences(item, refs, own, isOwn, depth + 1);
    } else if (const auto* dict = AsKind<TPDFDictionary>(object)) {
        for (int i = 0; i < dict->EntryCount(); ++i) {
            const TPDFDictEntry entry = dict->EntryAt(i);
            if (MayHoldReference(entry.Value))
                CollectReferences(entry.Value, refs, own,
                                  isOwn || (entry.Key && entry.Key->Value == "XObject"), depth + 1);
        }
    } else if (const auto* stream = AsKind<TPDFStream>(object)) {
        CollectReferences(stream->Dictionary(), refs, own, isOwn, depth + 1);
    }
}

// Building a form gives its dictionary the calculation order and default resources entries.
void EnsureFormEntries(TPDFStructure& structure, TPDFDictionary& form)
{
    if (form.IndexOf("CO") < 0)
        form.SetValue("CO", structure.NewArray());
    if (form.IndexOf("DR") < 0)
        form.SetValue("DR", structure.NewDictionary());
}

// The attributes a page may inherit (ISO 32000-1 7.7.3.4) stored on the page itself, so that
// the copy does not depend on the source's page tree nodes.
void MakeInheritedExplicit(TPDFStructure& structure, TPDFDictionary& page)
{
    TPDFObject* media = InheritedValue(&page, "MediaBox");
    if (!media)
        media = structure.NewNumberArray({0, 0, kDefaultWidth, kDefaultHeight});
    page.SetValue("MediaBox", media);
    TPDFObject* crop = InheritedValue(&page, "CropBox");
    page.SetValue("CropBox", crop ? crop : media);
    TPDFObject* rotate = InheritedValue(&page, "Rotate");
    page.SetValue("Rotate", rotate ? rotate : structure.NewNumeric(0));
    TPDFObject* resources = InheritedValue(&page, "Resources");
    page.SetValue("Resources", resources ? resources : structure.NewDictionary());
}

// Keys that belong to page tree nodes (ISO 32000-1 7.7.3.2). A page carries /Parent only; a
// damaged page that also carries /Kids or /Count would make the output's tree a loop or lie.
constexpr std::string_view kPageTreeKeys[] = {"Parent", "Kids", "Count"};

// Every entry of `from` but those under the `skipped` keys, in order.
void CopyEntriesExcept(const TPDFDictionary& from, TPDFDictionary& to, TPDFCopyMaps& maps,
                       std::span<const std::string_view> skipped)
{
    for (int i = 0; i < from.EntryCount(); ++i) {
        const TPDFDictEntry entry = from.EntryAt(i);
        if (!entry.Key || !entry.Value ||
            std::find(skipped.begin(), skipped.end(), entry.Key->Value) != skipped.end())
            continue;
        to.SetValue(entry.Key->Value, maps.CopyEntryValue(entry.Key->Value, entry.Value));
    }
}

// Records the objects a document loads while it lives (TPDFDocument::RecordLoads); stops on
// every way out.
class TLoadRecording
{
  public:
    TLoadRecording(TPDFDocument& document, std::vector<int32_t>* record) : m_document(document)
    {
        m_document.RecordLoads(record);
    }
    ~TLoadRecording() { Stop(); }
    TLoadRecording(const TLoadRecording&) = delete;
    TLoadRecording& operator=(const TLoadRecording&) = delete;
    void Stop() { m_document.RecordLoads(nullptr); }

  private:
    TPDFDocument& m_document;
};

// The objects the copied pages' resources reach, but for what hangs under /XObject (images and
// forms, mostly one page's own): fonts, their programs and the rest are shared by many pages, and
// keeping them parsed spares every later copy parsing them again. Only loaded objects are
// followed: they are the ones the copy used.
std::unordered_set<int32_t> SharedResourceObjects(TPDFDocument& source,
                                                  const std::vector<TPDFDictionary*>& pages)
{
    std::unordered_set<int32_t> kept;
    std::unordered_set<const TPDFObject*> entered;
    std::vector<const TPDFObject*> todo;
    // Numbers, names and strings lead nowhere: only references and containers are followed.
    const auto follow = [&todo](const TPDFObject* value) {
        if (value &&
            (value->IsIndRef() || value->IsArray() || value->IsDictionary() || value->IsStream()))
            todo.push_back(value);
    };
    for (const TPDFDictionary* page : pages)
        if (page)
            follow(page->GetValue("Resources"));
    while (!todo.empty()) {
        const TPDFObject* value = todo.back();
        todo.pop_back();
        if (const auto* ref = AsKind<TPDFIndRef>(value)) {
            const TPDFIndObj* object = source.FindObject(ref->RefNumber);
            if (object && object->Loaded && object->Value && kept.insert(ref->RefNumber).second)
                follow(object->Value);
            continue;
        }
        if (!entered.insert(value).second)
            continue;
        if (const auto* array = AsKind<TPDFArray>(value)) {
            for (int i = 0; i < array->Count(); ++i)
                follow(array->Item(i));
        } else if (const auto* dict = AsKind<TPDFDictionary>(value)) {
            for (int i = 0; i < dict->EntryCount(); ++i) {
                const TPDFDictEntry entry = dict->EntryAt(i);
                if (entry.Key && entry.Key->Value != "XObject")
                    follow(entry.Value);
            }
        } else if (const auto* stream = AsKind<TPDFStream>(value)) {
            follow(stream->Dictionary());
        }
    }
    return kept;
}

void DecryptSourceObject(TPDFCopyMaps& maps, const TPDFObject* object)
{
    const auto& decrypt = maps.Source().PageTree().Hooks().Decrypt;
    if (decrypt && object && object->IsIndirect())
        decrypt(object->ObjectNumber(), object->Generation());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Range lists

std::vector<int32_t> ParseRangeList(std::string_view text, int32_t first, int32_t last)
{
    TBytes kept;
    for (const char c : text)
        if ((c >= '0' && c <= '9') || c == ',' || c == '-')
            kept += c;
    // Each valid item becomes a span clipped to first..last; the union of the spans, in order,
    // is the list (walking each item and dropping repeats gives the same numbers).
    std::vector<std::pair<int32_t, int32_t>> spans;
    const std::string_view all(kept);
    size_t start = 0;
    while (!all.empty() && start <= all.size()) {
        size_t comma = all.find(',', start);
        if (comma == std::string_view::npos)
            comma = all.size();
        const std::string_view item = all.substr(start, comma - start);
        start = comma + 1;
        int32_t from = 0;
        int32_t to = 0;
        const size_t dash = item.find('-');
        if (dash == std::string_view::npos) {
            if (!ParseDecimal(item, from))
                continue;
            to = from;
        } else if (!ParseDecimal(item.substr(0, dash), from) ||
                   !ParseDecimal(item.substr(dash + 1), to)) {
            continue;
        }
        const int32_t lo = std::max(std::min(from, to), first);
        const int32_t hi = std::min(std::max(from, to), last);
        if (lo <= hi)
            spans.emplace_back(lo, hi);
    }
    std::sort(spans.begin(), spans.end());
    std::vector<int32_t> list;
    int64_t next = int64_t(first); // lowest number not yet in the list
    for (const auto& [lo, hi] : spans)
        for (int64_t n = std::max<int64_t>(lo, next); n <= hi; ++n) {
            list.push_back(static_cast<int32_t>(n));
            next = n + 1;
        }
    return list;
}

// ---------------------------------------------------------------------------------------------
// Copying values

TPDFCopyMaps::TPDFCopyMaps(TPDFDocument& source, TPDFDocument& target)
    : m_source(source), m_target(target), m_decrypt(source.PageTree().Hooks().Decrypt)
{
    if (const TPDFDictionary* root = target.PageTree().Root(); root && root->IsIndirect())
        m_rootNumber = root->ObjectNumber();
}

void TPDFCopyMaps::SetSourcePages(const std::vector<std::pair<int32_t, int32_t>>& pages,
                                  const std::vector<int32_t>& listed)
{
    m_sourcePages = &pages;
    m_listed = &listed;
    m_map.reserve(listed.size());
}

void TPDFCopyMaps::MapPage(int32_t sourceNumber, int32_t targetNumber)
{
    m_map.emplace(sourceNumber, targetNumber);
}

bool TPDFCopyMaps::IsExcludedPage(int32_t sourceNumber) const
{
    if (!m_sourcePages || !m_listed)
        return false;
    auto it = std::lower_bound(
        m_sourcePages->begin(), m_sourcePages->end(),
        std::pair<int32_t, int32_t>(sourceNumber, std::numeric_limits<int32_t>::min()));
    for (; it != m_sourcePages->end() && it->first == sourceNumber; ++it)
        if (!std::binary_search(m_listed->begin(), m_listed->end(), it->second))
            return true;
    return false;
}

int32_t TPDFCopyMaps::Mapped(int32_t sourceNumber) const
{
    const auto it = m_map.find(sourceNumber);
    return it == m_map.end() ? 0 : it->second;
}

// Makes the target's copy of source object `number` and maps it before anything it refers to
// is copied, so that cycles (an annotation's /P, a node's /Kids) end at the mapped number.
TPDFObject* TPDFCopyMaps::CopyObject(int32_t number, bool own)
{
    TPDFStructure& structure = m_target.Structure();
    TPDFIndObj* object = m_source.FindObject(number);
    if (object && m_decrypt)
        m_decrypt(number, object->Generation);
    // An object the source has not loaded is parsed once, into the target, rather than into the
    // source, copied and given back after the copy.
    TPDFObject* copy = object && own && m_parseUnloaded && !m_throughText
                           ? m_source.ParseUnloadedInto(number, structure)
                           : nullptr;
    if (!copy) {
        // A number the source does not hold names the null object (ISO 32000-1 7.3.10).
        TPDFObject* value = object ? m_source.ResolveObject(number) : nullptr;
        if (!value) {
            copy = structure.NewNull();
        } else if (!m_throughText) {
            // A stream keeps its stored bytes as they are, with the source's filters and
            // parameters.
            copy = structure.CloneObject(value);
        } else if (const auto* stream = AsKind<TPDFStream>(value)) {
            auto* dict = AsKind<TPDFDictionary>(
                structure.ParseObject(stream->Dictionary()->SerializeText()));
            copy = structure.NewStreamFromParts(dict, stream->RawData());
        } else {
            copy = structure.ParseObject(value->SerializeText());
        }
    }
    m_map.emplace(number, m_target.AddObject(copy)->ObjectNumber);
    ++m_copied;
    return copy;
}

// Depth first like a recursive copy, but with an explicit stack: a chain of objects each naming
// the next (annotation threads, long /Next lists) is only as deep as the source is large and
// must not exhaust the call stack.
TPDFObject* TPDFCopyMaps::CopyValue(std::string_view text)
{
    return RewriteReferences(m_target.Structure().ParseObject(text));
}

TPDFObject* TPDFCopyMaps::CopyValue(const TPDFObject* value)
{
    if (m_throughText)
        return CopyValue(value ? value->SerializeText() : TBytes("null"));
    return RewriteReferences(m_target.Structure().CloneObject(value));
}

TPDFObject* TPDFCopyMaps::CopyEntryValue(std::string_view key, const TPDFObject* value)
{
    if (m_throughText)
        return CopyValue(value);
    return RewriteReferences(m_target.Structure().CloneObject(value), key != "Resources");
}

TPDFObject* TPDFCopyMaps::RewriteReferences(TPDFObject* top, bool own)
{
    // One list of references for the whole walk: the top frame's references are the tail of it
    // from its Start, so they go once the frame and its deeper frames are done.
    std::vector<TPDFIndRef*>& refs = m_walkRefs;
    std::vector<uint8_t>& owns = m_walkOwn;
    std::vector<TWalkFrame>& stack = m_walkFrames;
    refs.clear();
    owns.clear();
    stack.clear();
    CollectReferences(top, refs, owns, own);
    stack.push_back({0, 0});
    while (!stack.empty()) {
        TWalkFrame& frame = stack.back();
        if (frame.Next == refs.size()) {
            refs.resize(frame.Start);
            owns.resize(frame.Start);
            stack.pop_back();
            continue;
        }
        const bool refOwn = owns[frame.Next] != 0;
        TPDFIndRef* ref = refs[frame.Next++];
        const int32_t number = ref->RefNumber;
        ref->RefGeneration = 0;
        if (IsExcludedPage(number)) {
            ref->RefNumber = m_rootNumber;
            continue;
        }
        if (const auto it = m_map.find(number); it != m_map.end()) {
            ref->RefNumber = it->second;
            continue;
        }
        TPDFObject* copy = CopyObject(number, refOwn);
        ref->RefNumber = copy->ObjectNumber();
        const size_t start = refs.size();
        CollectReferences(copy, refs, owns, refOwn);
        stack.push_back({start, start});
    }
    return top;
}

TBytes CopyValueText(std::string_view text, TPDFCopyMaps& maps)
{
    TPDFObject* value = maps.CopyValue(text);
    TBytes out = value->SerializeText();
    maps.Target().Structure().ReleaseObject(value);
    return out;
}

void CopyEntries(const TPDFDictionary& from, TPDFDictionary& to, TPDFCopyMaps& maps)
{
    CopyEntriesExcept(from, to, maps, {});
}

TPDFObject* InheritedValue(TPDFDictionary* page, std::string_view key)
{
    TPDFObject* found = nullptr;
    WalkAncestors(page, [&found, key](TPDFDictionary* node) {
        TPDFObject* value = node->GetValue(key, true);
        if (value && !value->IsNull())
            found = value;
        return found != nullptr;
    });
    return found;
}

// ---------------------------------------------------------------------------------------------
// Pages and the form

void CopyAcroForm(TPDFCopyMaps& maps)
{
    TPDFDictionary* catalog = maps.Source().GetCatalog();
    TPDFObject* held = catalog->GetValue("AcroForm");
    auto* form = AsKind<TPDFDictionary>(ResolveOnce(held));
    if (!form)
        return;
    DecryptSourceObject(maps, form->IsIndirect() ? form : catalog);
    TPDFStructure& target = maps.Target().Structure();
    EnsureFormEntries(maps.Source().Structure(), *form);
    TPDFDictionary* targetCatalog = maps.Target().GetCatalog();
    auto* targetForm = targetCatalog->GetDictionary("AcroForm");
    if (!targetForm) {
        targetForm = target.NewDictionary();
        targetForm->SetValue("Fields", target.NewArray());
        targetCatalog->SetValue("AcroForm", maps.Target().AddIndirect(targetForm));
    }
    EnsureFormEntries(target, *targetForm);
    CopyEntries(*form, *targetForm, maps);
}

void AddPlaceholderPages(TPDFDocument& target, int32_t count)
{
    TPDFPageTree& to = target.PageTree();
    const int32_t base = to.PageCount();
    to.AddPages(base + 1, count, kDefaultWidth, kDefaultHeight);
    to.DeletePages(base, 1);
}

bool CopyPages(TPDFDocument& target, TPDFDocument& source, std::string_view rangeText,
               const TPDFPagesCopiedHook& afterPages, bool throughText, bool placeholdersInPlace)
{
    TPDFPageTree& from = source.PageTree();
    const int32_t sourceCount = from.PageCount();
    const std::vector<int32_t> list = ParseRangeList(rangeText, 1, sourceCount);
    if (list.empty())
        return false;
    const auto count = static_cast<int32_t>(list.size());

    // Placeholder pages, one per listed page, take the place of the blank page.
    TPDFPageTree& to = target.PageTree();
    if (placeholdersInPlace) {
        if (to.PageCount() != count)
            return false;
    } else {
        AddPlaceholderPages(target, count);
    }
    std::vector<TPDFDictionary*> placeholders(list.size());
    for (int32_t i = 0; i < count; ++i)
        placeholders[size_t(i)] = to.PageDictionary(1 + i);

    // Only the listed pages are looked at here; the source's other pages are known through its
    // page tree's number index, made once per source.
    TPDFCopyMaps maps(source, target);
    maps.SetCopyThroughText(throughText);
    maps.SetSourcePages(from.PageNumbers(), list);
    // What the pages' copy parses of the source is given back afterwards (UnloadObjects): a
    // split into many files would otherwise end up holding the whole source parsed.
    std::vector<int32_t> loaded;
    TLoadRecording recording(source, throughText ? nullptr : &loaded);
    maps.SetParseUnloaded(!throughText);
    std::vector<TPDFDictionary*> pages(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        pages[i] = from.CachedPage(list[i]);
        // Every listed page is a leaf the walk found, so this is only a guard: a page that
        // cannot be found fails the copy rather than leave a blank page in its place.
        if (!pages[i])
            return false;
        const TPDFDictionary* placeholder = placeholders[i];
        if (pages[i] && pages[i]->IsIndirect() && placeholder && placeholder->IsIndirect())
            maps.MapPage(pages[i]->ObjectNumber(), placeholder->ObjectNumber());
    }

    for (size_t i = 0; i < list.size(); ++i) {
        TPDFDictionary* page = pages[i];
        TPDFDictionary* placeholder = placeholders[i];
        if (!page || !placeholder)
            return false;
        DecryptSourceObject(maps, page);
        MakeInheritedExplicit(source.Structure(), *page);
        // The placeholder keeps its own /Parent. Copying the source page's would bring along
        // the page tree nodes above it and, through their /Kids, every other node of the
        // source's tree, only for them to hang unreferenced in the output.
        CopyEntriesExcept(*page, *placeholder, maps, kPageTreeKeys);
    }
    CopyAcroForm(maps);
    recording.Stop();
    maps.SetParseUnloaded(false);
    if (afterPages)
        afterPages(maps, list);
    // Pages stay: the page tree holds them. So do the resources later copies share.
    const auto& numbers = from.PageNumbers();
    const std::unordered_set<int32_t> shared =
        loaded.empty() ? std::unordered_set<int32_t>() : SharedResourceObjects(source, pages);
    std::erase_if(loaded, [&numbers, &shared](int32_t number) {
        const auto it = std::lower_bound(
            numbers.begin(), numbers.end(),
            std::pair<int32_t, int32_t>(number, std::numeric_limits<int32_t>::min()));
        return (it != numbers.end() && it->first == number) || shared.count(number) != 0;
    });
    source.UnloadObjects(loaded);
    return true;
}

} // namespace lumora
