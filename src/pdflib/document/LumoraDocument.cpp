/*
 * Holds the core of TPDFDocument's object table: making, clearing and resetting the document, the
 * number index and lookup, and adding new indirect objects. Objects sit in m_objects in table
 * order, while m_indexNumbers and m_indexPositions form a parallel index sorted by object number
 * that FindObject searches. The structure's hooks send reference resolution and new indirect
 * objects back into this document, so they are bound again whenever the structure is reset. Each
 * reset also renews the objects stamp, which marks render caches of the old objects as stale.
 */
#include "LumoraDocument.h"

#include "LumoraError.h"
#include "LumoraLimits.h"
#include "LumoraObjectStreamPrefetch.h"

#include <algorithm>
#include <atomic>

namespace lumora {

void TPDFDocument::RenewObjectsStamp()
{
    // One counter for the whole process. The relaxed fetch_add still gives each call its own value
    // across threads, and the +1 means the first stamp is 1, never 0.
    static std::atomic<uint64_t> last{0};
    m_objectsStamp = last.fetch_add(1, std::memory_order_relaxed) + 1;
}

TPDFDocument::TPDFDocument()
{
    RenewObjectsStamp();
    // The hooks must be in place before the trailer dictionary is made in the structure.
    BindStructureHooks();
    m_trailer = m_structure.NewDictionary();
}

TPDFDocument::~TPDFDocument()
{
    // The page tree points into objects of the structure, which goes first otherwise.
    m_pageTree.reset();
}

void TPDFDocument::BindStructureHooks()
{
    // The generation argument is ignored, so a reference resolves by object number alone.
    m_structure.OnResolveReference = [this](TPDFIndRef*, int32_t number, int32_t) {
        return ResolveObject(number);
    };
    m_structure.OnNewIndirectObject = [this](TPDFObject* object) {
        const TPDFIndObj* added = AddObject(object);
        return std::pair<int32_t, int32_t>(added->ObjectNumber, added->Generation);
    };
}

void TPDFDocument::ResetLoadingState()
{
    m_seenNumbers.Clear();
    m_sectionOffsets.clear();
    m_highestNumber = 0;
    m_trailerTaken = false;
    m_loadDepth = 0;
}

void TPDFDocument::ClearDocument()
{
    ResetObjects();
    // The scan refers to the source bytes.
    m_repair.reset();
    m_repairScanned = false;
    m_repaired = false;
    m_pagesRebuilt = false;
    m_source.clear();
    m_version.clear();
}

void TPDFDocument::ResetObjects()
{
    // The page tree and the caches point into objects of the structure: drop them first.
    m_pageTree.reset();
    m_structure.Reset();
    RenewObjectsStamp();
    BindStructureHooks();
    m_objectStreams.clear();
    m_prefetch.reset();
    m_trailer = m_structure.NewDictionary();
    m_objects.clear();
    m_indexNumbers.clear();
    m_indexPositions.clear();
    m_xrefEntries.clear();
    m_linearized = false;
    m_nextNumberHint = 0;
    m_size = 0;
    ResetLoadingState();
    m_security.Clear();
    ResetPageTree();
}

TPDFIndObj* TPDFDocument::ObjectAt(int index) const
{
    if (index < 0 || index >= ObjectCount())
        return nullptr;
    return m_objects[static_cast<size_t>(index)].get();
}

void TPDFDocument::RebuildNumberIndex()
{
    // Pairs of (object number, table position). stable_sort keeps table order among equal numbers,
    // so lower_bound in FindObject finds the first one. Example: numbers 5, 3, 5 at positions 0,
    // 1, 2 give (3,1), (5,0), (5,2), and FindObject(5) returns position 0.
    std::vector<std::pair<int32_t, int32_t>> pairs;
    pairs.reserve(m_objects.size());
    for (size_t i = 0; i < m_objects.size(); ++i)
        pairs.emplace_back(m_objects[i]->ObjectNumber, static_cast<int32_t>(i));
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    m_indexNumbers.resize(pairs.size());
    m_indexPositions.resize(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        m_indexNumbers[i] = pairs[i].first;
        m_indexPositions[i] = pairs[i].second;
    }
}

TPDFIndObj* TPDFDocument::FindObject(int32_t number) const
{
    const auto it = std::lower_bound(m_indexNumbers.begin(), m_indexNumbers.end(), number);
    if (it == m_indexNumbers.end() || *it != number)
        return nullptr;
    return ObjectAt(m_indexPositions[static_cast<size_t>(it - m_indexNumbers.begin())]);
}

TPDFObject* TPDFDocument::ResolveObject(int32_t number)
{
    TPDFIndObj* object = FindObject(number);
    return object ? LoadObject(*object) : nullptr;
}

TPDFIndObj* TPDFDocument::AddObject(TPDFObject* value)
{
    if (!AsKind<TPDFNumeric>(m_trailer->GetValue("Size")))
        m_trailer->SetValue("Size", m_structure.NewNumeric(1));
    // The new number is one above the highest in the index. Example: a highest number of 12 gives
    // object 13, a hint of 14 and /Size 14.
    const int32_t highest = m_indexNumbers.empty() ? 0 : m_indexNumbers.back();
    if (highest >= kMaxObjectNumber)
        throw ELumoraError("no object number left for a new object", 0, -1, highest);
    const int32_t number = highest + 1;
    auto object = std::make_unique<TPDFIndObj>();
    object->Owner = this;
    object->ObjectNumber = number;
    object->Loaded = true;
    object->Value = value;
    if (value)
        value->MarkIndirect(number, 0);
    m_objects.push_back(std::move(object));
    // The new number is above every other, so appending keeps the index sorted.
    m_indexNumbers.push_back(number);
    m_indexPositions.push_back(static_cast<int32_t>(m_objects.size() - 1));
    m_nextNumberHint = number + 1;
    if (auto* size = AsKind<TPDFNumeric>(m_trailer->GetValue("Size")))
        size->Value = m_nextNumberHint;
    return m_objects.back().get();
}

TPDFIndRef* TPDFDocument::AddIndirect(TPDFObject* value)
{
    const TPDFIndObj* added = AddObject(value);
    return m_structure.NewIndRef(added->ObjectNumber, added->Generation);
}

TPDFDictionary* TPDFDocument::GetCatalog()
{
    // When /Root is missing or is not a dictionary, a new empty catalog is made indirect and
    // replaces it.
    if (auto* catalog = AsKind<TPDFDictionary>(ResolveOnce(m_trailer->GetValue("Root"))))
        return catalog;
    TPDFDictionary* catalog = m_structure.NewDictionary();
    m_trailer->SetValue("Root", AddIndirect(catalog));
    return catalog;
}

TPDFDictionary* TPDFDocument::GetPagesRoot()
{
    // This can return null when the catalog has no /Pages dictionary, and BuildPageTree passes
    // that on to MakePageTree.
    return GetCatalog()->GetDictionary("Pages");
}

void TPDFDocument::BuildPageTree()
{
    MakePageTree(GetPagesRoot());
}

} // namespace lumora
