#pragma once

// Page-number access to a document's page tree (ISO 32000-1 7.7.3): lookups through the /Count
// values, one selected page with its content streams ready, page sizes and resources, and adding
// and deleting pages. Selecting a page gives it the library's marker content stream.

#include "LumoraStructure.h"
#include "LumoraTypes.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace lumora {

// Limits of the page tree walks. Every walk refuses to enter a node twice, so a /Kids or /Parent
// cycle ends at once and a walk never takes more steps than the document has nodes; the walks
// keep their own stacks, so a deep chain of nodes costs no call stack.
#ifdef LUMORA_FUZZING
/// Longest /Parent chain the ancestor walk follows (fuzz builds only: keeps runs fast).
inline constexpr int kMaxPageTreeDepth = 4096;
#else
inline constexpr int kMaxPageTreeDepth = std::numeric_limits<int>::max();
#endif
/// Largest decoded content stream that CompressContents recompresses. A larger one (or a
/// decompression bomb, whose decoding stops here) is kept exactly as stored: decoding it whole
/// would cost memory out of proportion, and a cut copy would lose content.
#ifdef LUMORA_FUZZING
inline constexpr size_t kMaxRecompressSize = size_t(1) << 20;
#else
inline constexpr size_t kMaxRecompressSize = size_t(32) << 20;
#endif
/// Stored size above which a marker content stream is no longer appended to but followed by a
/// new one.
inline constexpr size_t kMaxMarkerStreamSize = 500000;

/// The marker content stream's key and name value: a stream whose dictionary holds /LC /Zovr.
inline constexpr std::string_view kMarkerKey = "LC";
inline constexpr std::string_view kMarkerName = "Zovr";

/// Calls `visit` with `node` and then with each ancestor through /Parent (resolved) until it
/// returns true. Stops at a non-dictionary, at a node met before (and in fuzz builds after
/// kMaxPageTreeDepth steps). Gives the node for which `visit` returned true, or null.
TPDFDictionary* WalkAncestors(TPDFDictionary* node,
                              const std::function<bool(TPDFDictionary*)>& visit);

/// True when `dict` has /Type (one reference resolved) equal to the name `type`.
bool HasType(const TPDFDictionary* dict, std::string_view type);

/// What the owning document lends the tree.
struct TPDFPageTreeHooks
{
    /// Decrypts an object and what it refers to while the document stays encrypted (a no-op
    /// otherwise).
    std::function<void(int32_t number, int32_t generation)> Decrypt;
    /// The page index of a reference found by comparing it with every page; 0 for none.
    std::function<int32_t(const TPDFIndRef& ref)> PageIndex;
};

/// A document's page tree: page numbers are 1-based and count the /Page leaves in tree order.
class TPDFPageTree
{
  public:
    /// A tree over `root` (null: an empty tree). With a root, page 1 is selected at once.
    TPDFPageTree(TPDFStructure& structure, TPDFDictionary* root, TPDFPageTreeHooks hooks = {});
    TPDFPageTree(const TPDFPageTree&) = delete;
    TPDFPageTree& operator=(const TPDFPageTree&) = delete;

    TPDFDictionary* Root() const { return m_root; }
    const TPDFPageTreeHooks& Hooks() const { return m_hooks; }

    /// The number of /Page leaves a walk of the tree finds (each node entered once, so the walk
    /// is bounded by the document's size); the /Count values are not trusted for it.
    int32_t PageCount() const;
    /// True when the root's /Count differs from the pages the walk found (a damaged or lying
    /// tree; the walk's figure is the one used).
    bool CountMismatch() const;
    /// The /Page dictionary of page `index`, or null. Records the node and the /Kids item
    /// through which it was reached (SelectedParent, LastKid) and caches the result.
    TPDFDictionary* PageDictionary(int32_t index);
    /// PageDictionary without updating the selection's records (SelectedParent, LastKid).
    TPDFDictionary* CachedPage(int32_t index);
    /// The /Kids reference through which page `index` is reached, or null (a direct item, or
    /// no such page).
    TPDFIndRef* PageReference(int32_t index);
    /// The 1-based index of the page `ref` names: its position in the root's /Kids when that
    /// array holds every page, else the hooks' answer; 0 when there is none.
    int32_t PageIndexOf(const TPDFIndRef& ref);
    /// Every page that is an indirect object as (object number, page index), sorted by number
    /// and then index; a page reached twice appears twice. Made on first use with one lookup
    /// per page and kept until pages are added or deleted or the count changes, so that many
    /// extractions from one document do not each look at all of its pages.
    const std::vector<std::pair<int32_t, int32_t>>& PageNumbers();

    /// Selects page `index` (an index outside 1..PageCount keeps the selection). Normalizes
    /// its /Contents into an array of stream references ending with a marker stream.
    void SelectPage(int32_t index);
    int32_t SelectedIndex() const { return m_selectedIndex; }
    TPDFDictionary* SelectedPage() const { return m_selectedPage; }
    TPDFDictionary* SelectedParent() const { return m_selectedParent; }
    /// The /Kids reference of the last lookup, or null.
    TPDFIndRef* LastKid() const { return m_lastKid; }
    int32_t LastKidNumber() const { return m_lastKidNumber; }
    int32_t LastKidGeneration() const { return m_lastKidGeneration; }

    /// The selected page's content streams in /Contents order.
    const std::vector<TPDFStream*>& ContentStreams() const { return m_contentStreams; }
    /// The selected page's /Annots array, or null.
    TPDFArray* Annotations() const { return m_annotations; }
    /// The decoded data of the current (last) content stream, loaded at selection.
    const TBytes& ContentText() const { return m_contentText; }
    bool ContentReady() const { return m_contentReady; }

    /// Size of the selected page's media box, in points (0 without a selected page). A page
    /// without a /MediaBox of its own or inherited gets one, from the root or 612 x 792.
    double PageWidth();
    double PageHeight();
    /// The selected page's resource dictionary (own or inherited); a missing or broken one is
    /// replaced by a new empty dictionary on the page. Null without a selected page.
    TPDFDictionary* PageResources();

    /// Inserts `count` new pages of `width` x `height` points before page `position` (after the
    /// last for PageCount + 1), each with its own marker stream, then selects `position`.
    void AddPages(int32_t position, int32_t count, double width, double height);
    /// Removes pages `first`..`first + count - 1` from the tree. Their content streams and the
    /// resource streams only they used are emptied; the objects stay in the document. No page
    /// is selected afterwards.
    void DeletePages(int32_t first, int32_t count);
    /// Joins the selected page's content streams into its first one, wrapped in q/Q. False
    /// when /Contents is not an array or the joined text would pass kMaxDecodedSize.
    bool MergeContents();
    /// Stores every content stream of the selected page Flate-compressed unless it already
    /// carries exactly one FlateDecode filter, its filters cannot be decoded here, or it decodes
    /// to kMaxRecompressSize bytes or more (such a stream is kept as stored, never cut).
    void CompressContents();

  private:
    struct TLeaf
    {
        TPDFDictionary* Page = nullptr;
        TPDFIndRef* Ref = nullptr;
        TPDFDictionary* Parent = nullptr;
        /// The parent's /Kids and the page's position in it.
        TPDFArray* Kids = nullptr;
        int KidIndex = -1;
    };

    TPDFDictionary* Lookup(int32_t index);
    const std::vector<TLeaf>& Leaves() const;
    void ForgetLeaves();
    void RememberKid(TPDFObject* item);
    TPDFIndRef* MakeIndirect(TPDFObject* value);
    TPDFIndRef* NewMarkerStream();
    void LoadContents(TPDFDictionary* page);
    void ComputeSize();
    void ClearSelection();
    std::vector<TPDFDictionary*> KeptPages(int64_t lo, int64_t hi,
                                           const std::vector<TLeaf>& leaves);
    std::unordered_set<const TPDFObject*> KeptObjects(const std::vector<TPDFDictionary*>& pages);
    void CollectUnused(const std::unordered_set<const TPDFObject*>& keep,
                       std::vector<TPDFStream*>& drop,
                       std::unordered_set<const TPDFObject*>& dropped);
    void UnlinkLeaf(const TLeaf& leaf);
    void EmptyDeletedContents(const std::unordered_set<const TPDFObject*>& keep);

    TPDFStructure* m_structure;
    TPDFDictionary* m_root;
    TPDFPageTreeHooks m_hooks;

    int32_t m_selectedIndex = 0;
    TPDFDictionary* m_selectedPage = nullptr;
    TPDFDictionary* m_selectedParent = nullptr;
    TPDFIndRef* m_lastKid = nullptr;
    int32_t m_lastKidNumber = 0;
    int32_t m_lastKidGeneration = 0;

    std::vector<TPDFStream*> m_contentStreams;
    int m_currentStream = -1;
    bool m_contentReady = false;
    TBytes m_contentText;
    TPDFArray* m_annotations = nullptr;

    // The leaves in page order, made by the first walk and kept until pages are added or
    // deleted.
    mutable std::vector<TLeaf> m_leaves;
    mutable bool m_leavesValid = false;
    // PageNumbers' answer and the page count it was made for (-1: not made).
    std::vector<std::pair<int32_t, int32_t>> m_pageNumbers;
    int32_t m_pageNumbersCount = -1;

    double m_width = 0;
    double m_height = 0;
    bool m_sizeValid = false;
    bool m_merged = false;
};

} // namespace lumora
