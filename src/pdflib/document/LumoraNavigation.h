#pragma once

// What a reader uses to find its way through a document, carried over into documents made of
// some of its pages: the outline (ISO 32000-1 12.3.3) pruned to the copied pages, destinations
// remapped to the copies, named destinations of kept links rewritten as explicit ones, page
// labels (12.4.2) giving every copied page the label it had, and the document's properties
// (Info, language, viewer preferences, page mode and layout, XMP metadata).

#include "LumoraStructure.h"
#include "LumoraTypes.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace lumora {

class TPDFCopyMaps;
class TPDFDocument;

#ifdef LUMORA_FUZZING
/// Most outline items read from one document; the rest are ignored.
inline constexpr size_t kMaxOutlineItems = size_t(1) << 12;
/// Most entries read from one name or number tree.
inline constexpr size_t kMaxTreeEntries = size_t(1) << 12;
#else
inline constexpr size_t kMaxOutlineItems = size_t(1) << 20;
inline constexpr size_t kMaxTreeEntries = size_t(1) << 21;
#endif
/// Deepest name or number tree (ISO 32000-1 7.9.6, 7.9.7) followed.
inline constexpr int kMaxTreeDepth = 64;
/// Deepest outline followed (deeper items are ignored, with their children).
inline constexpr int kMaxOutlineDepth = 256;

/// One outline item as a reader sees it.
struct TPDFOutlineEntry
{
    /// The title as UTF-8.
    TBytes Title;
    /// 1 for the top level.
    int32_t Level = 1;
    /// The page its destination lies on (1-based); 0 when it names no page of the document.
    int32_t Page = 0;
    bool operator==(const TPDFOutlineEntry&) const = default;
};

/// The outline, named destinations and page labels of one source document, read once and then
/// used for every document made from its pages. Holds pointers into the source's structure: it
/// must not outlive the source, which must not be changed meanwhile (apart from the inherited
/// page attributes the page copy makes explicit).
class TPDFNavigationIndex
{
  public:
    explicit TPDFNavigationIndex(TPDFDocument& source);
    TPDFNavigationIndex(const TPDFNavigationIndex&) = delete;
    TPDFNavigationIndex& operator=(const TPDFNavigationIndex&) = delete;

    /// Every outline item in reading order (depth first).
    std::vector<TPDFOutlineEntry> Outline() const;
    /// The label page `page` (1-based) has: its prefix and number in its range's style, or the
    /// page number itself when the document has no page labels.
    TText PageLabel(int32_t page) const;

    /// Gives the target of `maps` (just filled with the source pages `listed`, ascending) the
    /// navigation of those pages: the outline items whose destination lies on one of them, with
    /// their ancestors; page labels; named destinations of its links made explicit; the
    /// document properties. Costs in proportion to the listed pages and their items.
    void CopyInto(TPDFCopyMaps& maps, const std::vector<int32_t>& listed);

  private:
    struct TItem
    {
        TPDFDictionary* Dict = nullptr;
        int32_t Parent = -1;
        int32_t Level = 1;
        int32_t Page = 0;
        /// The explicit destination (an array of the source) when Page is set.
        TPDFArray* Dest = nullptr;
        /// The destination came through a GoTo action.
        bool ViaAction = false;
        bool Open = false;
    };
    struct TLabelRange
    {
        int32_t Start = 0; // 0-based page index
        TPDFDictionary* Dict = nullptr;
    };

    void ReadOutline(TPDFDictionary* outlines);
    void ReadPageLabels();
    void ReadNamedDestinations();
    /// The explicit destination `dest` (an array, a name or string, or a dictionary with /D)
    /// comes to, or null.
    TPDFArray* ExplicitDestination(TPDFObject* dest);
    /// The 1-based page an explicit destination names, 0 for none.
    int32_t DestinationPage(const TPDFArray* dest);
    const TLabelRange* LabelRangeOf(int32_t page) const;

    void CopyOutline(TPDFCopyMaps& maps, const std::vector<int32_t>& listed);
    void CopyPageLabels(TPDFCopyMaps& maps, const std::vector<int32_t>& listed);
    void CopyLinkDestinations(TPDFCopyMaps& maps, const std::vector<int32_t>& listed);
    void CopyProperties(TPDFCopyMaps& maps);
    /// The target copy of `dest` pointing at target page `targetPage`'s object.
    TPDFArray* CopyDestination(TPDFCopyMaps& maps, const TPDFArray& dest, int32_t targetPage);

    TPDFDocument& m_source;
    std::vector<TItem> m_items;
    /// (page, item) for every item with a page, sorted.
    std::vector<std::pair<int32_t, int32_t>> m_byPage;
    std::vector<TLabelRange> m_labels;
    bool m_namesRead = false;
    std::unordered_map<TBytes, TPDFObject*> m_treeDests;
    std::unordered_map<TBytes, TPDFObject*> m_dictDests;
};

} // namespace lumora
