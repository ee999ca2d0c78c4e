#include "LumoraNavigation.h"

#include "LumoraDocument.h"
#include "LumoraExtra.h"
#include "LumoraPageExtraction.h"
#include "LumoraPageTree.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <string_view>
#include <unordered_set>

namespace lumora {

namespace {

// Entries of the Info dictionary (ISO 32000-1 14.3.3) a part keeps; Producer and the dates
// belong to the document the library wrote.
constexpr std::string_view kInfoKeys[] = {"Title", "Author", "Subject", "Keywords", "Creator"};
// Catalog entries about how the document is shown and what it is (ISO 32000-1 7.7.2).
constexpr std::string_view kCatalogKeys[] = {"Lang", "ViewerPreferences", "PageMode", "PageLayout",
                                             "Metadata"};

bool IsAction(const TPDFDictionary* action, std::string_view kind)
{
    const TPDFName* name = action ? action->GetName("S") : nullptr;
    return name && name->Value == kind;
}

// The key of a named destination: names (/Dests dictionary, PDF 1.1) and byte strings (the
// /Dests name tree, PDF 1.2) are both looked up by their bytes.
const TBytes* DestinationKey(const TPDFObject* object)
{
    if (const auto* name = AsKind<TPDFName>(object))
        return &name->Value;
    if (const auto* text = AsKind<TPDFString>(object))
        return &text->Value;
    return nullptr;
}

// Walks a name tree (/Names pairs) or number tree (/Nums pairs), ISO 32000-1 7.9.6 and 7.9.7,
// calling `visit` for each pair in tree order. Each node is entered once; depth and entries are
// bounded.
template <class TVisit> void WalkTree(TPDFDictionary* root, std::string_view pairsKey, TVisit visit)
{
    std::vector<std::pair<TPDFDictionary*, int>> stack = {{root, 0}};
    std::unordered_set<const TPDFDictionary*> seen;
    size_t entries = 0;
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        if (!node || depth > kMaxTreeDepth || !seen.insert(node).second)
            continue;
        if (const TPDFArray* pairs = node->GetArray(pairsKey)) {
            for (int i = 0; i + 1 < pairs->Count() && entries < kMaxTreeEntries; i += 2, ++entries)
                visit(ResolveOnce(pairs->Item(i)), pairs->Item(i + 1));
        }
        if (const TPDFArray* kids = node->GetArray("Kids")) {
            // Pushed backwards so that the kids are visited in order.
            for (int i = kids->Count() - 1; i >= 0; --i)
                stack.emplace_back(AsKind<TPDFDictionary>(ResolveOnce(kids->Item(i))), depth + 1);
        }
    }
}

void AppendRoman(TText& out, int64_t value, bool upper)
{
    static constexpr std::pair<int, std::string_view> kDigits[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    for (const auto& [amount, digits] : kDigits)
        for (; value >= amount; value -= amount)
            for (const char c : digits)
                out += char16_t(upper ? c - 'a' + 'A' : c);
}

// Letters as ISO 32000-1 12.4.2 counts them: A to Z, then AA to ZZ, AAA ...
void AppendLetters(TText& out, int64_t value, bool upper)
{
    const int64_t repeat = (value - 1) / 26 + 1;
    const auto letter = char16_t((upper ? u'A' : u'a') + (value - 1) % 26);
    for (int64_t i = 0; i < std::min<int64_t>(repeat, 1000); ++i)
        out += letter;
}

} // namespace

TPDFNavigationIndex::TPDFNavigationIndex(TPDFDocument& source) : m_source(source)
{
    // Everything is read here, before any page is copied: a page copy gives back the source
    // objects it parsed, and the index must hold none of those.
    ReadNamedDestinations();
    TPDFDictionary* catalog = source.GetCatalog();
    ReadOutline(catalog->GetDictionary("Outlines"));
    ReadPageLabels();
}

// ---------------------------------------------------------------------------------------------
// Reading the source

void TPDFNavigationIndex::ReadOutline(TPDFDictionary* outlines)
{
    if (!outlines)
        return;
    struct TVisit
    {
        TPDFDictionary* Dict;
        int32_t Parent;
        int32_t Level;
    };
    // Depth first with an explicit stack: an item's children come before its next sibling.
    // Each item is entered once, so /Next or /First loops end.
    std::vector<TVisit> stack = {{outlines->GetDictionary("First"), -1, 1}};
    std::unordered_set<const TPDFDictionary*> seen = {outlines};
    while (!stack.empty() && m_items.size() < kMaxOutlineItems) {
        const TVisit visit = stack.back();
        stack.pop_back();
        if (!visit.Dict || visit.Level > kMaxOutlineDepth || !seen.insert(visit.Dict).second)
            continue;
        TItem item;
        item.Dict = visit.Dict;
        item.Parent = visit.Parent;
        item.Level = visit.Level;
        item.Open = visit.Dict->GetInteger("Count", 0) > 0;
        if (TPDFObject* dest = visit.Dict->GetValue("Dest", true)) {
            item.Dest = ExplicitDestination(dest);
        } else if (const TPDFDictionary* action = visit.Dict->GetDictionary("A");
                   IsAction(action, "GoTo")) {
            item.Dest = ExplicitDestination(action->GetValue("D", true));
            item.ViaAction = true;
        }
        item.Page = DestinationPage(item.Dest);
        const auto index = static_cast<int32_t>(m_items.size());
        if (item.Page > 0)
            m_byPage.emplace_back(item.Page, index);
        m_items.push_back(item);
        stack.push_back({visit.Dict->GetDictionary("Next"), visit.Parent, visit.Level});
        stack.push_back({visit.Dict->GetDictionary("First"), index, visit.Level + 1});
    }
    std::sort(m_byPage.begin(), m_byPage.end());
}

void TPDFNavigationIndex::ReadPageLabels()
{
    TPDFDictionary* labels = m_source.GetCatalog()->GetDictionary("PageLabels");
    if (!labels)
        return;
    WalkTree(labels, "Nums", [this](TPDFObject* key, TPDFObject* value) {
        const auto* start = AsKind<TPDFNumeric>(key);
        auto* dict = AsKind<TPDFDictionary>(ResolveOnce(value));
        if (start && dict && start->AsInteger() >= 0)
            m_labels.push_back({start->AsInteger(), dict});
    });
    // Keys are ascending in a well-made tree; the first range of a repeated key wins.
    std::stable_sort(m_labels.begin(), m_labels.end(),
                     [](const TLabelRange& a, const TLabelRange& b) { return a.Start < b.Start; });
    m_labels.erase(
        std::unique(m_labels.begin(), m_labels.end(),
                    [](const TLabelRange& a, const TLabelRange& b) { return a.Start == b.Start; }),
        m_labels.end());
}

void TPDFNavigationIndex::ReadNamedDestinations()
{
    m_namesRead = true;
    TPDFDictionary* catalog = m_source.GetCatalog();
    if (const TPDFDictionary* dests = catalog->GetDictionary("Dests")) {
        for (int i = 0; i < dests->EntryCount() && m_dictDests.size() < kMaxTreeEntries; ++i) {
            const TPDFDictEntry entry = dests->EntryAt(i);
            if (entry.Key && entry.Value)
                m_dictDests.emplace(entry.Key->Value, entry.Value);
        }
    }
    const TPDFDictionary* names = catalog->GetDictionary("Names");
    if (TPDFDictionary* tree = names ? names->GetDictionary("Dests") : nullptr) {
        WalkTree(tree, "Names", [this](TPDFObject* key, TPDFObject* value) {
            if (const TBytes* name = DestinationKey(key))
                m_treeDests.emplace(*name, value);
        });
    }
}

TPDFArray* TPDFNavigationIndex::ExplicitDestination(TPDFObject* dest)
{
    dest = ResolveOnce(dest);
    if (auto* array = AsKind<TPDFArray>(dest))
        return array;
    const TBytes* key = DestinationKey(dest);
    if (!key)
        return nullptr;
    if (!m_namesRead)
        ReadNamedDestinations();
    // Strings belong to the name tree and names to the /Dests dictionary; files that mix them
    // up are found in the other.
    auto& first = dest->IsString() ? m_treeDests : m_dictDests;
    auto& second = dest->IsString() ? m_dictDests : m_treeDests;
    auto it = first.find(*key);
    if (it == first.end() && (it = second.find(*key)) == second.end())
        return nullptr;
    // The value is a destination array or a dictionary holding it under /D (12.3.2.3).
    TPDFObject* value = ResolveOnce(it->second);
    if (const auto* dict = AsKind<TPDFDictionary>(value))
        value = dict->GetValue("D", true);
    return AsKind<TPDFArray>(value);
}

int32_t TPDFNavigationIndex::DestinationPage(const TPDFArray* dest)
{
    if (!dest || dest->Count() < 1)
        return 0;
    const TPDFObject* target = dest->Item(0);
    if (const auto* ref = AsKind<TPDFIndRef>(target)) {
        const auto& pages = m_source.PageTree().PageNumbers();
        const auto it = std::lower_bound(
            pages.begin(), pages.end(),
            std::pair<int32_t, int32_t>(ref->RefNumber, std::numeric_limits<int32_t>::min()));
        return it != pages.end() && it->first == ref->RefNumber ? it->second : 0;
    }
    // A page number where a local destination needs a page object (the form of remote
    // destinations, ISO 32000-1 12.3.2.2): read as that form, counting from 0.
    if (const auto* number = AsKind<TPDFNumeric>(target)) {
        const int64_t page = int64_t(number->AsInteger()) + 1;
        return page >= 1 && page <= m_source.PageCount() ? static_cast<int32_t>(page) : 0;
    }
    return 0;
}

const TPDFNavigationIndex::TLabelRange* TPDFNavigationIndex::LabelRangeOf(int32_t page) const
{
    const auto it = std::upper_bound(
        m_labels.begin(), m_labels.end(), page - 1,
        [](int32_t index, const TLabelRange& range) { return index < range.Start; });
    return it == m_labels.begin() ? nullptr : &*(it - 1);
}

// ---------------------------------------------------------------------------------------------
// Reading it out

std::vector<TPDFOutlineEntry> TPDFNavigationIndex::Outline() const
{
    std::vector<TPDFOutlineEntry> entries;
    entries.reserve(m_items.size());
    for (const TItem& item : m_items) {
        const auto* title = AsKind<TPDFString>(item.Dict->GetValue("Title", true));
        entries.push_back(
            {title ? TextToUtf8(DecodeTextString(title->Value)) : TBytes(), item.Level, item.Page});
    }
    return entries;
}

TText TPDFNavigationIndex::PageLabel(int32_t page) const
{
    const TLabelRange* range = LabelRangeOf(page);
    if (!range)
        return Utf8ToText(std::to_string(page));
    const auto* prefix = AsKind<TPDFString>(range->Dict->GetValue("P", true));
    TText label = prefix ? DecodeTextString(prefix->Value) : TText();
    const TPDFName* style = range->Dict->GetName("S");
    if (!style)
        return label;
    const int64_t value = int64_t(range->Dict->GetInteger("St", 1)) + (page - 1 - range->Start);
    if (style->Value == "D")
        label += Utf8ToText(std::to_string(value));
    else if ((style->Value == "R" || style->Value == "r") && value > 0)
        AppendRoman(label, std::min<int64_t>(value, 100000), style->Value == "R");
    else if ((style->Value == "A" || style->Value == "a") && value > 0)
        AppendLetters(label, value, style->Value == "A");
    return label;
}

// ---------------------------------------------------------------------------------------------
// Copying into a part

void TPDFNavigationIndex::CopyInto(TPDFCopyMaps& maps, const std::vector<int32_t>& listed)
{
    // Each step sets its catalog or Info entry only once it is complete, so a step that fails
    // on a damaged value leaves the part without that piece rather than fail the copy.
    const auto guarded = [](auto&& step) {
        try {
            step();
        } catch (const std::exception&) {
        }
    };
    guarded([&] { CopyOutline(maps, listed); });
    guarded([&] { CopyPageLabels(maps, listed); });
    guarded([&] { CopyLinkDestinations(maps, listed); });
    guarded([&] { CopyProperties(maps); });
}

TPDFArray* TPDFNavigationIndex::CopyDestination(TPDFCopyMaps& maps, const TPDFArray& dest,
                                                int32_t targetPage)
{
    TPDFStructure& structure = maps.Target().Structure();
    TPDFArray* copy = AsKind<TPDFArray>(maps.CopyValue(&dest));
    const TPDFDictionary* page = maps.Target().PageTree().CachedPage(targetPage);
    if (!copy || !page || !page->IsIndirect())
        return nullptr;
    copy->Replace(0, structure.NewIndRef(page->ObjectNumber(), 0));
    return copy;
}

void TPDFNavigationIndex::CopyOutline(TPDFCopyMaps& maps, const std::vector<int32_t>& listed)
{
    // The items on the listed pages, then their ancestors; in source order they form the part's
    // outline, each item's parent kept before it.
    std::vector<int32_t> kept;
    std::unordered_set<int32_t> marked;
    for (const int32_t page : listed) {
        auto it = std::lower_bound(m_byPage.begin(), m_byPage.end(),
                                   std::pair<int32_t, int32_t>(page, -1));
        for (; it != m_byPage.end() && it->first == page; ++it) {
            for (int32_t at = it->second; at >= 0 && marked.insert(at).second;
                 at = m_items[size_t(at)].Parent)
                kept.push_back(at);
        }
    }
    if (kept.empty())
        return;
    std::sort(kept.begin(), kept.end());

    TPDFDocument& target = maps.Target();
    TPDFStructure& structure = target.Structure();
    const size_t n = kept.size();
    std::vector<TPDFDictionary*> dicts(n);
    std::vector<int32_t> numbers(n);
    std::vector<std::vector<size_t>> children(n + 1); // [0] the outline root's
    for (size_t k = 0; k < n; ++k) {
        dicts[k] = structure.NewDictionary();
        numbers[k] = target.AddObject(dicts[k])->ObjectNumber;
        const int32_t parent = m_items[size_t(kept[k])].Parent;
        const size_t slot =
            parent < 0
                ? 0
                : size_t(std::lower_bound(kept.begin(), kept.end(), parent) - kept.begin()) + 1;
        children[slot].push_back(k);
    }
    TPDFDictionary* root = structure.NewDictionary();
    root->SetValue("Type", structure.NewName("Outlines"));
    const int32_t rootNumber = target.AddObject(root)->ObjectNumber;
    const auto ref = [&structure](int32_t number) { return structure.NewIndRef(number, 0); };

    // Items visible under each item when it is open, from the last item back (children follow
    // their parent in source order).
    std::vector<int64_t> visible(n + 1, 0);
    for (size_t slot = n + 1; slot-- > 0;) {
        for (const size_t child : children[slot])
            visible[slot] += 1 + (m_items[size_t(kept[child])].Open ? visible[child + 1] : 0);
    }
    for (size_t slot = 0; slot <= n; ++slot) {
        const std::vector<size_t>& list = children[slot];
        if (list.empty())
            continue;
        TPDFDictionary* parent = slot == 0 ? root : dicts[slot - 1];
        parent->SetValue("First", ref(numbers[list.front()]));
        parent->SetValue("Last", ref(numbers[list.back()]));
        const bool open = slot == 0 || m_items[size_t(kept[slot - 1])].Open;
        const int64_t count = std::min<int64_t>(visible[slot], std::numeric_limits<int32_t>::max());
        parent->SetValue("Count", structure.NewNumeric(double(open ? count : -count)));
        for (size_t i = 0; i < list.size(); ++i) {
            TPDFDictionary* item = dicts[list[i]];
            item->SetValue("Parent", ref(slot == 0 ? rootNumber : numbers[slot - 1]));
            if (i > 0)
                item->SetValue("Prev", ref(numbers[list[i - 1]]));
            if (i + 1 < list.size())
                item->SetValue("Next", ref(numbers[list[i + 1]]));
        }
    }
    for (size_t k = 0; k < n; ++k) {
        const TItem& item = m_items[size_t(kept[k])];
        TPDFDictionary* dict = dicts[k];
        for (const std::string_view key : {"Title", "C", "F"}) {
            if (TPDFObject* value = item.Dict->GetValue(key, true))
                dict->SetValue(key, maps.CopyValue(value));
        }
        if (!dict->GetValue("Title"))
            dict->SetValue("Title", structure.NewString(""));
        const auto at = std::lower_bound(listed.begin(), listed.end(), item.Page);
        if (item.Page > 0 && at != listed.end() && *at == item.Page) {
            TPDFArray* dest =
                CopyDestination(maps, *item.Dest, static_cast<int32_t>(at - listed.begin()) + 1);
            if (dest && item.ViaAction) {
                TPDFDictionary* action = structure.NewDictionary();
                action->SetValue("S", structure.NewName("GoTo"));
                action->SetValue("D", dest);
                dict->SetValue("A", action);
            } else if (dest) {
                dict->SetValue("Dest", dest);
            }
        } else if (TPDFObject* action = item.Dict->GetValue("A");
                   action && !item.Dict->GetValue("Dest") &&
                   !IsAction(AsKind<TPDFDictionary>(ResolveOnce(action)), "GoTo")) {
            // A URI, a launch, a named action ...: it does not depend on the pages copied.
            dict->SetValue("A", maps.CopyValue(action));
        }
    }
    target.GetCatalog()->SetValue("Outlines", ref(rootNumber));
}

void TPDFNavigationIndex::CopyPageLabels(TPDFCopyMaps& maps, const std::vector<int32_t>& listed)
{
    if (m_labels.empty())
        return;
    TPDFStructure& structure = maps.Target().Structure();
    TPDFArray* nums = structure.NewArray();
    const TLabelRange* previous = nullptr;
    for (size_t i = 0; i < listed.size(); ++i) {
        const int32_t page = listed[i];
        const TLabelRange* range = LabelRangeOf(page);
        // A page continuing its predecessor's range in the source continues it in the part.
        if (i > 0 && range && range == previous && page == listed[i - 1] + 1)
            continue;
        previous = range;
        TPDFDictionary* label = structure.NewDictionary();
        int64_t start = page;
        if (range) {
            if (const TPDFName* style = range->Dict->GetName("S"))
                label->SetValue("S", structure.NewName(style->Value));
            if (const auto* prefix = AsKind<TPDFString>(range->Dict->GetValue("P", true)))
                label->SetValue("P", structure.NewString(prefix->Value, prefix->Hex));
            start = int64_t(range->Dict->GetInteger("St", 1)) + (page - 1 - range->Start);
        } else {
            // Not covered by a range: readers show the page number.
            label->SetValue("S", structure.NewName("D"));
        }
        start = std::clamp<int64_t>(start, 1, std::numeric_limits<int32_t>::max());
        if (start != 1)
            label->SetValue("St", structure.NewNumeric(double(start)));
        nums->Add(structure.NewNumeric(double(i)));
        nums->Add(label);
    }
    TPDFDictionary* tree = structure.NewDictionary();
    tree->SetValue("Nums", nums);
    maps.Target().GetCatalog()->SetValue("PageLabels", tree);
}

// Links on the copied pages that go to a named destination: the part has no name tree, so the
// names become the explicit destinations they stand for. A name whose page was not copied stays
// as it is, leading nowhere, as the name of a missing destination does.
void TPDFNavigationIndex::CopyLinkDestinations(TPDFCopyMaps& maps,
                                               const std::vector<int32_t>& listed)
{
    TPDFPageTree& pages = maps.Target().PageTree();
    const auto explicitFor = [&](TPDFObject* name) -> TPDFArray* {
        if (!DestinationKey(name))
            return nullptr;
        TPDFArray* dest = ExplicitDestination(name);
        const auto at = std::lower_bound(listed.begin(), listed.end(), DestinationPage(dest));
        if (!dest || at == listed.end() || *at != DestinationPage(dest))
            return nullptr;
        return CopyDestination(maps, *dest, static_cast<int32_t>(at - listed.begin()) + 1);
    };
    for (size_t k = 1; k <= listed.size(); ++k) {
        const TPDFDictionary* page = pages.CachedPage(static_cast<int32_t>(k));
        const TPDFArray* annots = page ? page->GetArray("Annots") : nullptr;
        for (int i = 0; annots && i < annots->Count(); ++i) {
            auto* annot = AsKind<TPDFDictionary>(ResolveOnce(annots->Item(i)));
            if (!annot)
                continue;
            if (TPDFArray* dest = explicitFor(annot->GetValue("Dest", true)))
                annot->SetValue("Dest", dest);
            TPDFDictionary* action = annot->GetDictionary("A");
            if (IsAction(action, "GoTo")) {
                if (TPDFArray* dest = explicitFor(action->GetValue("D", true)))
                    action->SetValue("D", dest);
            }
        }
    }
}

void TPDFNavigationIndex::CopyProperties(TPDFCopyMaps& maps)
{
    TPDFDocument& target = maps.Target();
    TPDFStructure& structure = target.Structure();
    // The source's trailer is read, never given an Info it lacks.
    const TPDFDictionary* trailer = m_source.Trailer();
    if (const TPDFDictionary* info = trailer ? trailer->GetDictionary("Info") : nullptr) {
        TPDFDictionary* targetInfo = target.GetInfo();
        for (const std::string_view key : kInfoKeys) {
            if (const auto* text = AsKind<TPDFString>(info->GetValue(key, true)))
                targetInfo->SetValue(key, structure.NewString(text->Value, text->Hex));
        }
    }
    const TPDFDictionary* catalog = m_source.GetCatalog();
    TPDFDictionary* targetCatalog = target.GetCatalog();
    for (const std::string_view key : kCatalogKeys) {
        if (const TPDFObject* value = catalog->GetValue(key))
            targetCatalog->SetValue(key, maps.CopyValue(value));
    }
}

} // namespace lumora
