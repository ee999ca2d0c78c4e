#include "LumoraPageTree.h"

#include "LumoraError.h"
#include "LumoraFilters.h"
#include "LumoraLimits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>

namespace lumora {

namespace {

constexpr double kDefaultWidth = 612;
constexpr double kDefaultHeight = 792;
constexpr std::string_view kNewPageResources =
    "<< /ProcSet [ /PDF /Text /ImageB /ImageC /ImageI ] >>";
/// Resource categories whose streams a deleted page may leave unused (ISO 32000-1 7.8.3).
constexpr std::string_view kResourceCategories[] = {"Font",      "XObject", "Properties",
                                                    "ExtGState", "Shading", "ColorSpace"};
/// Filters the general filter chain decodes; a content stream with any other filter cannot be
/// re-stored without losing its data.
constexpr std::string_view kDecodableFilters[] = {"FlateDecode", "Fl", "LZWDecode", "ASCII85Decode",
                                                  "A85"};
/// What an unused resource stream is shrunk to.
constexpr std::string_view kDroppedStreamData = "123";

double NumberAt(const TPDFArray* array, int index)
{
    const auto* number = AsKind<TPDFNumeric>(ResolveOnce(array->Item(index)));
    return number ? number->Value : 0;
}

int32_t ClampToInt32(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Adds `delta` to a node's /Count. A count that is already 0 or below is not lowered further.
void AdjustCount(TPDFStructure& structure, TPDFDictionary* node, int64_t delta)
{
    auto* number = AsKind<TPDFNumeric>(node->GetValue("Count", true));
    const int64_t now = number ? number->AsInteger() : 0;
    if (delta < 0 && now <= 0)
        return;
    int64_t next = now + delta;
    if (delta < 0)
        next = std::max<int64_t>(next, 0);
    if (number)
        number->Value = ClampToInt32(next);
    else
        node->SetValue("Count", structure.NewNumeric(ClampToInt32(next)));
}

bool IsDecodable(const TPDFObject* name)
{
    const auto* n = AsKind<TPDFName>(name);
    return n && std::find(std::begin(kDecodableFilters), std::end(kDecodableFilters), n->Value) !=
                    std::end(kDecodableFilters);
}

// True when every filter of the stream is one the general chain decodes (or it has none).
bool HasDecodableFilters(const TPDFStream& stream)
{
    TPDFObject* filter = stream.Dictionary()->GetValue("Filter", true);
    if (!filter || filter->IsNull())
        return true;
    if (const auto* array = AsKind<TPDFArray>(filter)) {
        for (int i = 0; i < array->Count(); ++i)
            if (!IsDecodable(ResolveOnce(array->Item(i))))
                return false;
        return true;
    }
    return IsDecodable(filter);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Helpers

TPDFDictionary* WalkAncestors(TPDFDictionary* node,
                              const std::function<bool(TPDFDictionary*)>& visit)
{
    // Page trees are a few levels deep: the nodes met are searched in a short list, and only a
    // deeper chain (a damaged or hostile file) pays for a set.
    constexpr size_t kListed = 32;
    std::array<const TPDFDictionary*, kListed> listed{};
    size_t listedCount = 0;
    std::unordered_set<const TPDFDictionary*> met;
    for (int depth = 0; node && depth <= kMaxPageTreeDepth; ++depth) {
        if (std::find(listed.begin(), listed.begin() + listedCount, node) !=
            listed.begin() + listedCount)
            return nullptr;
        if (listedCount < kListed)
            listed[listedCount++] = node;
        else if (!met.insert(node).second)
            return nullptr;
        if (visit(node))
            return node;
        node = AsKind<TPDFDictionary>(node->GetValue("Parent", true));
    }
    return nullptr;
}

bool HasType(const TPDFDictionary* dict, std::string_view type)
{
    const TPDFName* name = dict ? dict->GetName("Type") : nullptr;
    return name && name->Value == type;
}

// ---------------------------------------------------------------------------------------------
// Lookup

TPDFPageTree::TPDFPageTree(TPDFStructure& structure, TPDFDictionary* root, TPDFPageTreeHooks hooks)
    : m_structure(&structure), m_root(root), m_hooks(std::move(hooks))
{
    if (m_root)
        SelectPage(1);
}

int32_t TPDFPageTree::PageCount() const
{
    return static_cast<int32_t>(
        std::min<size_t>(Leaves().size(), std::numeric_limits<int32_t>::max()));
}

bool TPDFPageTree::CountMismatch() const
{
    if (!m_root)
        return false;
    const auto* count = AsKind<TPDFNumeric>(m_root->GetValue("Count", true));
    return !count || count->AsInteger() != static_cast<int64_t>(Leaves().size());
}

void TPDFPageTree::ForgetLeaves()
{
    m_leaves.clear();
    m_leavesValid = false;
    m_pageNumbersCount = -1;
}

void TPDFPageTree::RememberKid(TPDFObject* item)
{
    m_lastKid = AsKind<TPDFIndRef>(item);
    m_lastKidNumber = m_lastKid ? m_lastKid->RefNumber : 0;
    m_lastKidGeneration = m_lastKid ? m_lastKid->RefGeneration : 0;
}

TPDFDictionary* TPDFPageTree::Lookup(int32_t index)
{
    const std::vector<TLeaf>& leaves = Leaves();
    if (index < 1 || static_cast<size_t>(index) > leaves.size())
        return nullptr;
    const TLeaf& leaf = leaves[static_cast<size_t>(index - 1)];
    m_selectedParent = leaf.Parent;
    RememberKid(leaf.Ref);
    return leaf.Page;
}

TPDFDictionary* TPDFPageTree::PageDictionary(int32_t index)
{
    return Lookup(index);
}

TPDFDictionary* TPDFPageTree::CachedPage(int32_t index)
{
    const std::vector<TLeaf>& leaves = Leaves();
    if (index < 1 || static_cast<size_t>(index) > leaves.size())
        return nullptr;
    return leaves[static_cast<size_t>(index - 1)].Page;
}

const std::vector<std::pair<int32_t, int32_t>>& TPDFPageTree::PageNumbers()
{
    const int32_t count = PageCount();
    if (m_pageNumbersCount == count)
        return m_pageNumbers;
    m_pageNumbers.clear();
    for (int32_t k = 1; k <= count; ++k)
        if (const TPDFDictionary* page = CachedPage(k); page && page->IsIndirect())
            m_pageNumbers.emplace_back(page->ObjectNumber(), k);
    std::sort(m_pageNumbers.begin(), m_pageNumbers.end());
    m_pageNumbersCount = count;
    return m_pageNumbers;
}

TPDFIndRef* TPDFPageTree::PageReference(int32_t index)
{
    m_lastKid = nullptr;
    return Lookup(index) ? m_lastKid : nullptr;
}

int32_t TPDFPageTree::PageIndexOf(const TPDFIndRef& ref)
{
    const int32_t count = PageCount();
    if (TPDFArray* kids = m_root ? m_root->GetArray("Kids") : nullptr;
        kids && kids->Count() == count) {
        for (int i = 0; i < count; ++i) {
            const auto* item = AsKind<TPDFIndRef>(kids->Item(i));
            if (item && item->RefNumber == ref.RefNumber &&
                item->RefGeneration == ref.RefGeneration)
                return i + 1;
        }
    }
    if (m_hooks.PageIndex)
        return m_hooks.PageIndex(ref);
    for (int32_t i = 1; i <= count; ++i) {
        const TPDFIndRef* item = PageReference(i);
        if (item && item->RefNumber == ref.RefNumber && item->RefGeneration == ref.RefGeneration)
            return i;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Selection

TPDFIndRef* TPDFPageTree::MakeIndirect(TPDFObject* value)
{
    if (!m_structure->OnNewIndirectObject)
        throw ELumoraError("page tree over a structure that cannot hold new objects");
    const auto [number, generation] = m_structure->OnNewIndirectObject(value);
    return m_structure->NewIndRef(number, generation);
}

TPDFIndRef* TPDFPageTree::NewMarkerStream()
{
    TPDFStream* marker = m_structure->NewStream(TBytes(), false);
    marker->Dictionary()->SetValue(kMarkerKey, m_structure->NewName(kMarkerName));
    return MakeIndirect(marker);
}

void TPDFPageTree::ClearSelection()
{
    m_selectedIndex = 0;
    m_selectedPage = nullptr;
    m_contentStreams.clear();
    m_currentStream = -1;
    m_contentReady = false;
    m_contentText.clear();
    m_annotations = nullptr;
    m_sizeValid = false;
}

void TPDFPageTree::SelectPage(int32_t index)
{
    m_sizeValid = false;
    if (index < 1 || index > PageCount())
        index = m_selectedIndex;
    TPDFDictionary* page = CachedPage(index);
    if (!page)
        return;
    // A document that stays encrypted decrypts the page before its entries are used; the
    // selection's own lookup may have been answered from the cache, so the page is named here
    // rather than the last /Kids item.
    if (m_hooks.Decrypt && page->IsIndirect())
        m_hooks.Decrypt(page->ObjectNumber(), page->Generation());
    m_selectedIndex = index;
    m_selectedPage = page;
    LoadContents(page);
}

void TPDFPageTree::LoadContents(TPDFDictionary* page)
{
    m_contentStreams.clear();
    m_currentStream = -1;
    m_contentReady = false;
    m_contentText.clear();
    m_annotations = page->GetArray("Annots");

    TPDFObject* contents = page->GetValue("Contents");
    TPDFArray* array = nullptr;
    if (!contents) {
        array = m_structure->NewArray();
        array->Add(NewMarkerStream());
        page->SetValue("Contents", array);
    } else if (auto* ref = AsKind<TPDFIndRef>(contents)) {
        array = AsKind<TPDFArray>(ref->Resolve());
        if (!array) {
            array = m_structure->NewArray();
            array->Add(ref);
            page->Remove("Contents");
            page->SetValue("Contents", array);
        }
    } else {
        array = AsKind<TPDFArray>(contents);
    }
    if (!array)
        return;

    const auto* last = AsKind<TPDFStream>(ResolveOnce(array->Item(array->Count() - 1)));
    bool append = !last;
    if (last) {
        const auto* mark = AsKind<TPDFName>(last->Dictionary()->GetValue(kMarkerKey));
        append = !mark || mark->Value != kMarkerName ||
                 (last->RawData().size() > kMaxMarkerStreamSize && !m_merged);
    }
    if (append)
        array->Add(NewMarkerStream());

    m_contentStreams.reserve(static_cast<size_t>(array->Count()));
    for (int i = 0; i < array->Count(); ++i) {
        if (auto* stream = AsKind<TPDFStream>(ResolveOnce(array->Item(i)))) {
            m_contentStreams.push_back(stream);
            continue;
        }
        TPDFStream* empty = m_structure->NewStream(TBytes(), false);
        array->Replace(i, MakeIndirect(empty));
        m_contentStreams.push_back(empty);
    }
    m_currentStream = static_cast<int>(m_contentStreams.size()) - 1;
    m_contentText = m_contentStreams.back()->GetDecodedData();
    if (m_contentText.empty() || m_contentText.back() != ' ')
        m_contentText += ' ';
    m_contentReady = true;
}

// ---------------------------------------------------------------------------------------------
// Size and resources

void TPDFPageTree::ComputeSize()
{
    m_sizeValid = true;
    m_width = m_height = 0;
    if (!m_selectedPage)
        return;
    TPDFArray* box = nullptr;
    WalkAncestors(m_selectedPage, [&box](TPDFDictionary* node) {
        box = node->GetArray("MediaBox");
        return box != nullptr;
    });
    const bool own = box != nullptr;
    if (!box && m_root)
        box = m_root->GetArray("MediaBox");
    if (box) {
        m_width = std::fabs(NumberAt(box, 2) - NumberAt(box, 0));
        m_height = std::fabs(NumberAt(box, 3) - NumberAt(box, 1));
    } else {
        m_width = kDefaultWidth;
        m_height = kDefaultHeight;
    }
    if (!own)
        m_selectedPage->SetValue("MediaBox",
                                 m_structure->NewNumberArray({0, 0, m_width, m_height}));
}

double TPDFPageTree::PageWidth()
{
    if (!m_sizeValid)
        ComputeSize();
    return m_width;
}

double TPDFPageTree::PageHeight()
{
    if (!m_sizeValid)
        ComputeSize();
    return m_height;
}

TPDFDictionary* TPDFPageTree::PageResources()
{
    TPDFDictionary* page = m_selectedPage;
    if (!page)
        return nullptr;
    TPDFObject* value = page->GetValue("Resources");
    if (!value) {
        // Resources are inherited through every ancestor (ISO 32000-1 7.7.3.4), not only the
        // parent: a page must not get an empty dictionary that hides its grandparent's fonts.
        TPDFDictionary* parent = page->GetDictionary("Parent");
        WalkAncestors(parent ? parent : m_selectedParent, [&value](TPDFDictionary* node) {
            value = node->GetValue("Resources");
            return value != nullptr;
        });
    }
    if (value) {
        if (auto* resources = AsKind<TPDFDictionary>(ResolveOnce(value)))
            return resources;
        page->Delete("Resources");
    }
    TPDFDictionary* resources = m_structure->NewDictionary();
    page->SetValue("Resources", resources);
    return resources;
}

// ---------------------------------------------------------------------------------------------
// Adding pages

void TPDFPageTree::AddPages(int32_t position, int32_t count, double width, double height)
{
    const int32_t total = PageCount();
    TLeaf slot;
    if (!m_root || count <= 0) {
        // Nothing to insert.
    } else if (position == 1 || position == total + 1) {
        slot.Parent = m_root;
        slot.Kids = m_root->GetArray("Kids");
        slot.KidIndex = position == total + 1 && slot.Kids ? slot.Kids->Count() : 0;
    } else if (position > 1 && position <= total) {
        // After the page before the position, in that page's own /Kids.
        const TLeaf& before = Leaves()[static_cast<size_t>(position - 2)];
        if (before.Kids && before.Parent) {
            slot.Parent = before.Parent;
            slot.Kids = before.Kids;
            slot.KidIndex = before.KidIndex + 1;
        }
    }
    if (slot.Kids) {
        slot.Kids->ReserveSlots(count);
        ForgetLeaves();
        WalkAncestors(slot.Parent, [this, count](TPDFDictionary* node) {
            AdjustCount(*m_structure, node, count);
            return false;
        });
        for (int32_t k = 0; k < count; ++k) {
            TPDFDictionary* page = m_structure->NewDictionary();
            page->SetValue("Type", m_structure->NewName("Page"));
            if (slot.Parent->IsIndirect())
                page->SetValue("Parent", m_structure->NewIndRef(slot.Parent->ObjectNumber(),
                                                                slot.Parent->Generation()));
            page->SetValue("MediaBox", m_structure->NewNumberArray({0, 0, width, height}));
            page->SetValue("CropBox", m_structure->NewNumberArray({0, 0, width, height}));
            page->SetValue("Rotate", m_structure->NewNumeric(0));
            page->SetValue("Resources", m_structure->ParseObject(kNewPageResources));
            slot.Kids->Insert(slot.KidIndex++, MakeIndirect(page));
            TPDFArray* contents = m_structure->NewArray();
            contents->Add(NewMarkerStream());
            page->SetValue("Contents", contents);
        }
    }
    SelectPage(position);
}

// ---------------------------------------------------------------------------------------------
// Deleting pages

// Every /Page leaf in tree order. Each node is entered once (a cycle or a node listed twice
// ends there), so the walk takes at most as many steps as the tree has nodes and /Kids items;
// its stack is its own, so any depth of nesting is followed.
const std::vector<TPDFPageTree::TLeaf>& TPDFPageTree::Leaves() const
{
    if (m_leavesValid)
        return m_leaves;
    m_leavesValid = true;
    m_leaves.clear();
    TPDFArray* rootKids = m_root ? m_root->GetArray("Kids") : nullptr;
    if (!rootKids)
        return m_leaves;
    struct TFrame
    {
        TPDFDictionary* Node;
        TPDFArray* Kids;
        int Next;
    };
    std::vector<TFrame> stack{{m_root, rootKids, 0}};
    std::unordered_set<const TPDFDictionary*> entered{m_root};
    while (!stack.empty()) {
        TFrame& frame = stack.back();
        if (frame.Next >= frame.Kids->Count()) {
            stack.pop_back();
            continue;
        }
        const int index = frame.Next++;
        TPDFObject* item = frame.Kids->Item(index);
        auto* kid = AsKind<TPDFDictionary>(ResolveOnce(item));
        if (HasType(kid, "Pages")) {
            TPDFArray* kids = kid->GetArray("Kids");
            if (kids && entered.insert(kid).second)
                stack.push_back({kid, kids, 0});
        } else if (HasType(kid, "Page") && m_leaves.size() < size_t(INT32_MAX)) {
            m_leaves.push_back({kid, AsKind<TPDFIndRef>(item), frame.Node, frame.Kids, index});
        }
    }
    return m_leaves;
}

// Everything the given pages draw with or refer to, their inherited resources included. Other
// pages and page tree nodes met on the way (annotation /P, link destinations) are not entered.
std::unordered_set<const TPDFObject*>
TPDFPageTree::KeptObjects(const std::vector<TPDFDictionary*>& pages)
{
    std::unordered_set<const TPDFObject*> seen;
    std::vector<TPDFObject*> todo;
    for (TPDFDictionary* page : pages) {
        if (!seen.insert(page).second)
            continue;
        for (int i = 0; i < page->EntryCount(); ++i) {
            const TPDFDictEntry entry = page->EntryAt(i);
            if (entry.Key && entry.Key->Value != "Parent")
                todo.push_back(entry.Value);
        }
        if (!page->GetValue("Resources")) {
            WalkAncestors(page->GetDictionary("Parent"), [&todo](TPDFDictionary* node) {
                TPDFObject* inherited = node->GetValue("Resources");
                if (inherited)
                    todo.push_back(inherited);
                return inherited != nullptr;
            });
        }
    }
    while (!todo.empty()) {
        TPDFObject* object = ResolveOnce(todo.back());
        todo.pop_back();
        if (!object || !seen.insert(object).second)
            continue;
        if (auto* dict = AsKind<TPDFDictionary>(object)) {
            if (HasType(dict, "Page") || HasType(dict, "Pages"))
                continue;
            for (int i = 0; i < dict->EntryCount(); ++i)
                todo.push_back(dict->EntryAt(i).Value);
        } else if (auto* array = AsKind<TPDFArray>(object)) {
            for (int i = 0; i < array->Count(); ++i)
                todo.push_back(array->Item(i));
        } else if (auto* stream = AsKind<TPDFStream>(object)) {
            todo.push_back(stream->Dictionary());
        }
    }
    return seen;
}

// Pages that stay, found by selection (as the rest of the library sees them) and by the full
// walk (so that a page misplaced by a lying count is still protected).
std::vector<TPDFDictionary*> TPDFPageTree::KeptPages(int64_t lo, int64_t hi,
                                                     const std::vector<TLeaf>& leaves)
{
    std::vector<TPDFDictionary*> kept;
    const int32_t total = PageCount();
    for (int32_t k = 1; k <= total; ++k) {
        if (k >= lo && k <= hi)
            continue;
        SelectPage(k);
        if (m_selectedIndex == k && m_selectedPage)
            kept.push_back(m_selectedPage);
    }
    for (size_t i = 0; i < leaves.size(); ++i)
        if (int64_t(i) + 1 < lo || int64_t(i) + 1 > hi)
            kept.push_back(leaves[i].Page);
    return kept;
}

// Streams that only the deleted (selected) page uses, in the categories of its resources.
void TPDFPageTree::CollectUnused(const std::unordered_set<const TPDFObject*>& keep,
                                 std::vector<TPDFStream*>& drop,
                                 std::unordered_set<const TPDFObject*>& dropped)
{
    TPDFDictionary* resources = PageResources();
    for (std::string_view category : kResourceCategories) {
        const TPDFDictionary* entries = resources->GetDictionary(category);
        for (int i = 0; entries && i < entries->EntryCount(); ++i) {
            auto* stream = AsKind<TPDFStream>(ResolveOnce(entries->EntryAt(i).Value));
            if (stream && !keep.count(stream) && dropped.insert(stream).second)
                drop.push_back(stream);
        }
    }
}

// Removes a leaf's reference from its parent's /Kids and counts it out of every ancestor.
void TPDFPageTree::UnlinkLeaf(const TLeaf& leaf)
{
    TPDFArray* kids = leaf.Parent ? leaf.Parent->GetArray("Kids") : nullptr;
    if (!leaf.Ref || !kids)
        return;
    for (int i = 0; i < kids->Count(); ++i) {
        if (kids->Item(i) != leaf.Ref)
            continue;
        kids->DeleteAt(i);
        WalkAncestors(leaf.Parent, [this](TPDFDictionary* node) {
            AdjustCount(*m_structure, node, -1);
            return false;
        });
        return;
    }
}

void TPDFPageTree::DeletePages(int32_t first, int32_t count)
{
    const int64_t lo = std::max<int64_t>(first, 1);
    const int64_t hi = std::min<int64_t>(int64_t(first) + count - 1, PageCount());
    if (!m_root || count <= 0 || lo > hi)
        return;
    const std::vector<TLeaf> leaves = Leaves();
    const std::vector<TPDFDictionary*> kept = KeptPages(lo, hi, leaves);
    const std::unordered_set<const TPDFObject*> keptPages(kept.begin(), kept.end());
    const std::unordered_set<const TPDFObject*> keep = KeptObjects(kept);

    // Streams only deleted pages use are shrunk; anything a remaining page can reach stays, so a
    // resource shared through a form, a pattern or an appearance stream is never damaged. Only
    // a page whose selection and walk agree is touched.
    std::vector<TPDFStream*> drop;
    std::unordered_set<const TPDFObject*> dropped;
    std::vector<int32_t> deletable;
    for (int64_t k = lo; k <= hi && static_cast<size_t>(k) <= leaves.size(); ++k) {
        const auto index = static_cast<int32_t>(k);
        SelectPage(index);
        if (m_selectedIndex != index || leaves[size_t(k - 1)].Page != m_selectedPage ||
            keptPages.count(m_selectedPage))
            continue;
        deletable.push_back(index);
        CollectUnused(keep, drop, dropped);
    }
    for (TPDFStream* stream : drop) {
        try {
            stream->SetData(TBytes(kDroppedStreamData), false);
        } catch (const std::exception&) {
            // Shrinking is an optimization; a stream that cannot be changed keeps its data.
        }
    }
    for (int32_t index : deletable) {
        SelectPage(index);
        EmptyDeletedContents(keep);
    }
    for (int64_t k = lo; k <= hi && static_cast<size_t>(k) <= leaves.size(); ++k)
        UnlinkLeaf(leaves[static_cast<size_t>(k - 1)]);
    ForgetLeaves();
    ClearSelection();
}

// The selected (deleted) page's contents reduced to one empty marker stream: what merging the
// contents and emptying the result leaves, without decoding data that is thrown away. Contents
// that a remaining page shares are left alone.
void TPDFPageTree::EmptyDeletedContents(const std::unordered_set<const TPDFObject*>& keep)
{
    m_merged = true;
    auto* array = AsKind<TPDFArray>(m_selectedPage->GetValue("Contents", true));
    if (!array || m_contentStreams.empty() || keep.count(array))
        return;
    for (const TPDFStream* stream : m_contentStreams)
        if (keep.count(stream))
            return;
    for (TPDFStream* stream : m_contentStreams)
        stream->SetData(TBytes(), false);
    m_contentStreams.front()->Dictionary()->SetValue(kMarkerKey, m_structure->NewName(kMarkerName));
    m_contentStreams.resize(1);
    m_currentStream = 0;
    while (array->Count() > 1)
        array->DeleteAt(array->Count() - 1);
}

// ---------------------------------------------------------------------------------------------
// Contents

bool TPDFPageTree::MergeContents()
{
    m_merged = true;
    auto* array =
        m_selectedPage ? AsKind<TPDFArray>(m_selectedPage->GetValue("Contents", true)) : nullptr;
    if (!array)
        return false;
    if (m_contentStreams.empty())
        return true;
    TBytes joined;
    for (const TPDFStream* stream : m_contentStreams) {
        const TBytes data = stream->GetDecodedData();
        if (data.size() + 1 > kMaxDecodedSize - std::min(joined.size(), kMaxDecodedSize))
            return false;
        joined += ' ';
        joined += data;
    }
    for (TPDFStream* stream : m_contentStreams)
        stream->SetData(TBytes(), false);
    TPDFStream* first = m_contentStreams.front();
    first->SetData("q\n" + joined + "\nQ\n", false);
    first->Dictionary()->SetValue(kMarkerKey, m_structure->NewName(kMarkerName));
    m_contentStreams.resize(1);
    m_currentStream = 0;
    while (array->Count() > 1)
        array->DeleteAt(array->Count() - 1);
    return true;
}

void TPDFPageTree::CompressContents()
{
    for (TPDFStream* stream : m_contentStreams) {
        TPDFDictionary* dict = stream->Dictionary();
        if (const TPDFObject* filter = dict->GetValue("Filter")) {
            const TBytes text = filter->SerializeText();
            if (text == "/FlateDecode" || text == "[ /FlateDecode ]")
                continue;
        }
        // Data the chain cannot decode would be stored as if it were plain content.
        if (!HasDecodableFilters(*stream))
            continue;
        // Decoding stops at the bound, so a bomb costs at most that much memory; a stream that
        // reaches it keeps its stored form rather than losing what lies beyond.
        const TBytes data = DecodeStreamData(*stream, kMaxRecompressSize);
        if (data.size() >= kMaxRecompressSize)
            continue;
        if (data.empty() && !stream->RawData().empty() && dict->GetValue("Filter"))
            continue; // broken data: keep it rather than store an empty page
        stream->SetData(data, true);
        // The parameters described the filters just replaced; a predictor left behind would be
        // applied to the new Flate data.
        dict->Delete("DecodeParms");
    }
}

} // namespace lumora
