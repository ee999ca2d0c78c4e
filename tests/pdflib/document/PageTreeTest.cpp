/*
 * Tests the page tree of a loaded document: finding pages by index, checking /Count, selecting a
 * page (which rewrites its /Contents into an array ending in a marker stream), inherited sizes and
 * resources, adding and deleting pages, merging and recompressing content streams, and loading an
 * encrypted file. Pdf builds a file from object strings numbered from 1 in list order, and LoadDoc
 * loads it into a fresh TPDFDocument. Each test then works through doc.PageTree(). Page indexes
 * start at 1; index 0 and indexes past the end give no page. Loading already selects page 1, so a
 * load can add objects before a test does anything.
 */
#include "LumoraDocument.h"
#include "LumoraFilters.h"
#include "LumoraFlate.h"
#include "LumoraPageTree.h"
#include "PageTestSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

using namespace lumora;
using namespace lumora::test;

namespace {

// 1 catalog, 2 root, pages 1..5 = objects 4, 5, 6, 10, 11:
//   root [ 3:Pages[4 5]  6  8:Pages[ 9:Pages[10]  11 ] ]
// The root gives a 200 x 300 media box; node 8 gives a font resource that page 10 inherits
// from its grandparent; page 11 has its own 100 x 50 box.
std::string NestedDoc()
{
    // Object 7 is listed so that the later numbers match the layout above; no /Kids array refers
    // to it.
    return Pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 6 0 R 8 0 R] /Count 5 /MediaBox [0 0 200 300] >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 3 0 R >>",
        "<< /Type /Page /Parent 3 0 R >>",
        "<< /Type /Page /Parent 2 0 R >>",
        "<< /Unused true >>",
        std::string("<< /Type /Pages /Parent 2 0 R /Kids [9 0 R 11 0 R] /Count 2 "
                    "/Resources << /Font << /F1 ") +
            kHelvetica + " >> >> >>",
        "<< /Type /Pages /Parent 8 0 R /Kids [10 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 9 0 R >>",
        "<< /Type /Page /Parent 8 0 R /MediaBox [0 0 100 50] >>",
    });
}

// A chain of `depth` page tree nodes, each holding the next, the last holding one page.
std::string DeepDoc(int depth)
{
    // Node i is object 2 + i and holds object 3 + i, so the single page ends up as object depth +
    // 2. For example, depth 300 puts the page at 302, as the "chain of 300 nodes" case expects. No
    // node carries /Parent.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
    for (int i = 0; i < depth; ++i)
        objects.push_back("<< /Type /Pages /Kids [" + Ref(3 + i) + "] /Count 1 >>");
    objects.push_back("<< /Type /Page >>");
    return Pdf(objects);
}

// Starts at index 0 so that every comparison also checks that index 0 finds no page; the cases
// expect 0 wherever no page is found.
std::vector<int32_t> LookupAll(TPDFDocument& doc, int32_t upTo)
{
    std::vector<int32_t> numbers;
    for (int32_t i = 0; i <= upTo; ++i)
        numbers.push_back(NumberOf(doc.PageTree().PageDictionary(i)));
    return numbers;
}

// Resolves /Contents one level and gives null when the value is not an array, as in the "/Contents
// /Foo" case.
TPDFArray* ContentsOf(TPDFDocument& doc, int32_t page)
{
    return AsKind<TPDFArray>(
        ResolveOnce(doc.PageTree().PageDictionary(page)->GetValue("Contents")));
}

// A marker is a stream whose /LC entry is the name Zovr. A string with the same letters does not
// count, and the "marker name only as a string" case depends on that.
bool IsMarker(TPDFObject* item)
{
    const auto* stream = AsKind<TPDFStream>(ResolveOnce(item));
    const TPDFName* mark =
        stream ? AsKind<TPDFName>(stream->Dictionary()->GetValue("LC")) : nullptr;
    return mark && mark->Value == "Zovr";
}

// A non-stream yields placeholder text, so the comparison fails with a readable value and no null
// is dereferenced.
TBytes Decoded(TPDFDocument& doc, int32_t number)
{
    const auto* stream = AsKind<TPDFStream>(doc.ResolveObject(number));
    return stream ? stream->GetDecodedData() : TBytes("<not a stream>");
}

} // namespace

// --- Lookup ----------------------------------------------------------------------------------

TEST(PageTree, LookupFollowsTheCounts)
{
    struct Case
    {
        const char* Name;
        std::string Pdf;
        int32_t Count;
        std::vector<int32_t> Pages; // object number of pages 0..Count+1 (0: none)
    };
    // Pages holds Count + 2 entries, so both index 0 and Count + 1 must come back empty. In
    // "direct kid" the first page has no object number and shows as 0, and the walk finds three
    // pages although /Count says 2.
    const Case cases[] = {
        {"flat", FlatDoc(3), 3, {0, 3, 5, 7, 0}},
        {"nested", NestedDoc(), 5, {0, 4, 5, 6, 10, 11, 0}},
        // A direct dictionary in /Kids is a page of its own (it has no object number).
        {"direct kid",
         Pdf({"<< /Type /Catalog /Pages 2 0 R >>",
              "<< /Type /Pages /Kids [<< /Type /Page >> 3 0 R 4 0 R] /Count 2 >>",
              "<< /Type /Page /Parent 2 0 R >>", "<< /Type /Page /Parent 2 0 R >>"}),
         3,
         {0, 0, 3, 4, 0}},
        // A node that holds itself: the walk does not enter it twice.
        {"kids cycle",
         Pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 2 >>",
              "<< /Type /Pages /Kids [4 0 R 3 0 R] /Count 2 >>", "<< /Type /Page >>"}),
         1,
         {0, 4, 0}},
        // Counts are claims: the walk finds what the tree holds.
        {"count lie",
         Pdf({"<< /Type /Catalog /Pages 2 0 R >>",
              "<< /Type /Pages /Kids [3 0 R] /Count 2147483647 >>", "<< /Type /Page >>"}),
         1,
         {0, 3, 0}},
        {"negative count",
         Pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count -7 >>",
              "<< /Type /Page >>"}),
         1,
         {0, 3, 0}},
        {"inner counts wrong",
         Pdf({"<< /Type /Catalog /Pages 2 0 R >>",
              "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
              "<< /Type /Pages /Kids [4 0 R] /Count 0 >>", "<< /Type /Page >>",
              "<< /Type /Page >>"}),
         2,
         {0, 4, 5, 0}},
        {"chain of 300 nodes", DeepDoc(300), 1, {0, 302, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TPDFDocument doc;
        ASSERT_TRUE(LoadDoc(doc, c.Pdf));
        EXPECT_EQ(doc.PageCount(), c.Count);
        // The last index is size - 1; for "flat" the five entries cover indexes 0 to 4.
        EXPECT_EQ(LookupAll(doc, static_cast<int32_t>(c.Pages.size()) - 1), c.Pages);
    }
}

// A mismatch is expected whenever the root's /Count differs from the pages found, and also when
// /Count is negative or missing.
TEST(PageTree, CountMismatchIsReported)
{
    struct Case
    {
        const char* Name;
        std::string Pdf;
        bool Mismatch;
    };
    const Case cases[] = {
        {"sound", FlatDoc(3), false},
        {"nested and sound", NestedDoc(), false},
        {"claims nine",
         Pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 9 >>",
              "<< /Type /Page >>"}),
         true},
        {"negative",
         Pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count -7 >>",
              "<< /Type /Page >>"}),
         true},
        {"missing",
         Pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] >>",
              "<< /Type /Page >>"}),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TPDFDocument doc;
        ASSERT_TRUE(LoadDoc(doc, c.Pdf));
        EXPECT_EQ(doc.PageTree().CountMismatch(), c.Mismatch);
    }
}

// A chain of 300 nodes, each holding a page and then the next node: every page is found, in
// order, and the bottom page still inherits the root's media box.
TEST(PageTree, DeepChainShowsEveryPage)
{
    constexpr int kDepth = 300;
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
    // Node i (object 2 + 2i) holds page i (object 3 + 2i) and node i + 1.
    for (int i = 0; i < kDepth; ++i) {
        // Only the last node has no next node in its /Kids.
        const std::string next = i + 1 < kDepth ? " " + Ref(4 + 2 * i) : "";
        const std::string box = i == 0 ? " /MediaBox [0 0 300 400]" : "";
        // /Count kDepth - i is the true number of pages under node i (300 at the root, 1 at the
        // bottom), so CountMismatch must stay false.
        objects.push_back("<< /Type /Pages /Kids [" + Ref(3 + 2 * i) + next + "] /Count " +
                          std::to_string(kDepth - i) + box +
                          (i > 0 ? " /Parent " + Ref(2 * i) : "") + " >>");
        objects.push_back("<< /Type /Page /Parent " + Ref(2 + 2 * i) + " >>");
    }
    TPDFDocument doc;
    ASSERT_TRUE(LoadDoc(doc, Pdf(objects)));
    ASSERT_EQ(doc.PageCount(), kDepth);
    EXPECT_FALSE(doc.PageTree().CountMismatch());
    for (int32_t k = 1; k <= kDepth; ++k)
        ASSERT_EQ(NumberOf(doc.PageTree().PageDictionary(k)), 1 + 2 * k) << k;
    // The bottom page's box is found only after following 300 /Parent links up to the root.
    doc.PageTree().SelectPage(kDepth);
    EXPECT_EQ(doc.PageTree().PageWidth(), 300);
    EXPECT_EQ(doc.PageTree().PageHeight(), 400);
}

TEST(PageTree, CountLieKeepsSelectionAndWalksTerminate)
{
    TPDFDocument doc;
    ASSERT_TRUE(LoadDoc(doc, Pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                  "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2000000000 >>",
                                  "<< /Type /Page >>"})));
    TPDFPageTree& tree = doc.PageTree();
    // Page 1 is selected by the load itself.
    ASSERT_EQ(tree.SelectedIndex(), 1);
    // The walk, not the claimed /Count of two billion, bounds the page count.
    EXPECT_LE(tree.PageCount(), doc.ObjectCount());
    tree.SelectPage(3);
    EXPECT_EQ(tree.SelectedIndex(), 1) << "a page the walk cannot find keeps the selection";
    // Every walk over the whole tree ends although the root is its own kid.
    tree.AddPages(2, 1, 100, 100);
    tree.DeletePages(2, 1);
    // Whatever the add and delete did to this self-holding tree, page 1 must still be object 3.
    EXPECT_EQ(NumberOf(tree.PageDictionary(1)), 3);
}

// PageIndexOf gives the 1-based index of the referenced page, or 0 when the reference is not a
// page or names another generation.
TEST(PageTree, PageIndexOf)
{
    struct Case
    {
        const char* Name;
        std::string Pdf;
        int32_t Number;
        int32_t Generation;
        int32_t Index;
    };
    const Case cases[] = {
        {"flat, direct position", FlatDoc(3), 5, 0, 2},
        {"flat, not a page", FlatDoc(3), 4, 0, 0},
        {"flat, other generation", FlatDoc(3), 5, 1, 0},
        {"nested, through the document", NestedDoc(), 10, 0, 4},
        {"nested, first page", NestedDoc(), 4, 0, 1},
        {"nested, a node", NestedDoc(), 8, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TPDFDocument doc;
        ASSERT_TRUE(LoadDoc(doc, c.Pdf));
        TPDFIndRef* ref = doc.Structure().NewIndRef(c.Number, c.Generation);
        EXPECT_EQ(doc.PageTree().PageIndexOf(*ref), c.Index);
    }
}

// --- Selection and the marker stream -----------------------------------------------------------

TEST(PageTree, SelectionNormalizesContents)
{
    struct Case
    {
        const char* Name;
        std::string Page;               // entries of page object 3
        std::vector<std::string> Extra; // objects 5, 6, ... (4 is a plain content stream)
        int Items;                      // /Contents items after selection, -1: no array
        int NewObjects;                 // objects made by the selection at load
    };
    // The marker is exactly kMaxMarkerStreamSize bytes here. A marker at that size is reused, but
    // one byte more makes selection append a fresh marker, which gives 3 items and 1 new object in
    // "overfull marker".
    const std::string big(kMaxMarkerStreamSize, 'x');
    // Items counts the marker. "missing" gives an array holding only the new marker, and "already
    // marked" reuses object 5, so no objects are made.
    const Case cases[] = {
        {"single reference", "/Contents 4 0 R", {}, 2, 1},
        {"missing", "", {}, 1, 1},
        {"array", "/Contents [4 0 R]", {}, 2, 1},
        {"reference to an array", "/Contents 5 0 R", {"[4 0 R]"}, 2, 1},
        {"missing object in the array", "/Contents [4 0 R 99 0 R]", {}, 3, 2},
        {"already marked", "/Contents [4 0 R 5 0 R]", {Stream("", "/LC /Zovr")}, 2, 0},
        {"full marker", "/Contents [4 0 R 5 0 R]", {Stream(big, "/LC /Zovr")}, 2, 0},
        {"overfull marker", "/Contents [4 0 R 5 0 R]", {Stream(big + "x", "/LC /Zovr")}, 3, 1},
        {"marker name only as a string",
         "/Contents [4 0 R 5 0 R]",
         {Stream("", "/LC (Zovr)")},
         3,
         1},
        {"not a content value", "/Contents /Foo", {}, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Objects 1 to 4 are fixed; c.Page adds to page 3's entries and c.Extra continues from
        // object 5.
        std::vector<std::string> objects = {
            "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R " + c.Page + " >>", Stream(PageText(1))};
        objects.insert(objects.end(), c.Extra.begin(), c.Extra.end());
        TPDFDocument doc;
        ASSERT_TRUE(LoadDoc(doc, Pdf(objects)));
        const int before = static_cast<int>(objects.size());
        // Whatever selection creates is already present right after the load, because loading
        // selects page 1.
        EXPECT_EQ(doc.ObjectCount(), before + c.NewObjects);
        TPDFPageTree& tree = doc.PageTree();
        ASSERT_EQ(tree.SelectedIndex(), 1);
        TPDFArray* contents = ContentsOf(doc, 1);
        if (c.Items < 0) {
            EXPECT_EQ(contents, nullptr);
            EXPECT_TRUE(tree.ContentStreams().empty());
            continue;
        }
        ASSERT_NE(contents, nullptr);
        EXPECT_EQ(contents->Count(), c.Items);
        // The marker must be the last item so that anything drawn into it comes after the page's
        // own content.
        EXPECT_TRUE(IsMarker(contents->Item(contents->Count() - 1)));
        // ContentStreams has one entry for each array item, the marker included.
        EXPECT_EQ(static_cast<int>(tree.ContentStreams().size()), c.Items);
        EXPECT_TRUE(tree.ContentReady());
        // Selecting the same page again changes nothing.
        tree.SelectPage(1);
        EXPECT_EQ(contents->Count(), c.Items);
        EXPECT_EQ(doc.ObjectCount(), before + c.NewObjects);
    }
}

// FlatDoc(2) has pages 3 and 5 with content streams 4 and 6. Selecting page 1 at load makes marker
// 7, and the trailer's /Size becomes 8, one past the highest object number.
TEST(PageTree, SingleReferenceBecomesArrayWithMarker)
{
    TPDFDocument doc;
    ASSERT_TRUE(LoadDoc(doc, FlatDoc(2)));
    TPDFDictionary* page = doc.PageTree().PageDictionary(1);
    EXPECT_EQ(page->GetValue("Contents")->SerializeText(), "[ 4 0 R 7 0 R ]");
    EXPECT_EQ(doc.ResolveObject(7)->SerializeText(),
              "<<\n/Length 0\n/LC /Zovr\n>>\nstream\n\nendstream");
    EXPECT_EQ(doc.Trailer()->GetInteger("Size", 0), 8);
    // Page 2 is untouched until it is selected.
    EXPECT_EQ(doc.PageTree().PageDictionary(2)->GetValue("Contents")->SerializeText(), "6 0 R");
    // Selecting page 2 makes marker 8 and wraps its single reference into an array.
    doc.PageTree().SelectPage(2);
    EXPECT_EQ(doc.PageTree().PageDictionary(2)->GetValue("Contents")->SerializeText(),
              "[ 6 0 R 8 0 R ]");
    EXPECT_EQ(doc.PageTree().ContentText(), " ");
}

// SelectPage ignores index 0, negative indexes and indexes past the page count.
TEST(PageTree, SelectOutsideTheRangeKeepsTheSelection)
{
    TPDFDocument doc;
    ASSERT_TRUE(LoadDoc(doc, FlatDoc(3)));
    TPDFPageTree& tree = doc.PageTree();
    tree.SelectPage(2);
    for (int32_t index : {0, -1, 4, 1000}) {
        tree.SelectPage(index);
        EXPECT_EQ(tree.SelectedIndex(), 2) << index;
        EXPECT_EQ(NumberOf(tree.SelectedPage()), 5) << index;
    }
}

// --- Sizes and resources -----------------------------------------------------------------------

TEST(PageTree, PageSizes)
{
    struct Case
    {
        const char* Name;
        std::string Pdf;
        int32_t Page;
        double Width;
        double Height;
        bool BoxSet; // the page gains its own /MediaBox
    };
    // "reversed corners" gives width |-90 - 10| = 100 and height |-30 - 20| = 50. In "indirect and
    // broken items", 4 0 R resolves to 300 for the upper x, and /x is not a number, so the height
    // is 0.
    const Case cases[] = {
        {"inherited from the root", NestedDoc(), 1, 200, 300, false},
        {"inherited from the grandparent's parent", NestedDoc(), 4, 200, 300, false},
        {"own box", NestedDoc(), 5, 100, 50, false},
        {"no box anywhere",
         Pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
              "<< /Type /Page /Parent 2 0 R >>"}),
         1, 612, 792, true},
        {"reversed corners",
         Pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
              "<< /Type /Page /Parent 2 0 R /MediaBox [10 20 -90 -30] >>"}),
         1, 100, 50, false},
        {"indirect and broken items",
         Pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 4 0 R /x] >>", "300"}),
         1, 300, 0, false},
        // The /Parent chain loops back: the walk stops and the default size applies.
        {"parent cycle",
         Pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
              "<< /Type /Page /Parent 4 0 R >>", "<< /Type /Pages /Parent 5 0 R >>",
              "<< /Parent 4 0 R >>"}),
         1, 612, 792, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TPDFDocument doc;
        ASSERT_TRUE(LoadDoc(doc, c.Pdf));
        TPDFPageTree& tree = doc.PageTree();
        tree.SelectPage(c.Page);
        ASSERT_EQ(tree.SelectedIndex(), c.Page);
        // The box is read after selection but before the size queries, so BoxSet checks that
        // asking for the size writes the default box onto the page.
        const bool had = tree.SelectedPage()->GetValue("MediaBox") != nullptr;
        EXPECT_DOUBLE_EQ(tree.PageWidth(), c.Width);
        EXPECT_DOUBLE_EQ(tree.PageHeight(), c.Height);
        if (c.BoxSet) {
            ASSERT_FALSE(had);
            EXPECT_EQ(tree.SelectedPage()->GetValue("MediaBox")->SerializeText(),
                      "[ 0 0 " + std::to_string(int(c.Width)) + " " +
                          std::to_string(int(c.Height)) + " ]");
        }
    }
}

TEST(PageTree, ResourcesAreInheritedThroughEveryAncestor)
{
    TPDFDocument doc;
    ASSERT_TRUE(LoadDoc(doc, NestedDoc()));
    TPDFPageTree& tree = doc.PageTree();
    // Page 4 is object 10, whose fonts sit on node 8, two levels up through node 9.
    tree.SelectPage(4);
    TPDFDictionary* resources = tree.PageResources();
    ASSERT_NE(resources, nullptr);
    // PageResources returns the inherited dictionary and writes no /Resources entry onto the page.
    EXPECT_NE(resources->GetDictionary("Font"), nullptr) << "page 4 inherits node 8's fonts";
    EXPECT_EQ(tree.SelectedPage()->GetValue("Resources"), nullptr)
        << "an inherited dictionary must not be hidden by an empty one on the page";
    // Without resources anywhere the page gets an empty dictionary of its own.
    tree.SelectPage(1);
    resources = tree.PageResources();
    ASSERT_NE(resources, nullptr);
    EXPECT_EQ(resources->EntryCount(), 0);
    EXPECT_EQ(tree.SelectedPage()->GetValue("Resources"), resources);
}

// --- Adding and deleting pages -----------------------------------------------------------------

TEST(PageTree, AddPagesAtTheEnd)
{
    TPDFDocument doc;
    ASSERT_TRUE(LoadDoc(doc, FlatDoc(1)));
    const int before = doc.ObjectCount();
    TPDFPageTree& tree = doc.PageTree();
    // A position one past the last page appends the new pages.
    tree.AddPages(tree.PageCount() + 1, 3, 612, 792);
    // Each added page takes two objects: the page, then its marker stream. The three pages are
    // therefore before + 1, + 3 and + 5, and page 2's /Contents refers to before + 2.
    EXPECT_EQ(doc.ObjectCount(), before + 6);
    EXPECT_EQ(tree.PageCount(), 4);
    EXPECT_EQ(doc.GetPagesRoot()->GetInteger("Count", 0), 4);
    // The selection moves to the first added page.
    EXPECT_EQ(tree.SelectedIndex(), 2);
    EXPECT_EQ(LookupAll(doc, 4), (std::vector<int32_t>{0, 3, before + 1, before + 3, before + 5}));
    EXPECT_EQ(tree.PageDictionary(2)->SerializeText(),
              "<<\n/Type /Page\n/Parent 2 0 R\n/MediaBox [ 0 0 612 792 ]\n"
              "/CropBox [ 0 0 612 792 ]\n/Rotate 0\n"
              "/Resources <<\n/ProcSet [ /PDF /Text /ImageB /ImageC /ImageI ]\n>>\n"
              "/Contents [ " +
                  std::to_string(before + 2) + " 0 R ]\n>>\n");
    // A new page's /Contents holds only its marker.
    EXPECT_TRUE(IsMarker(ContentsOf(doc, 4)->Item(0)));
}

TEST(PageTree, AddPagesInsideANestedNode)
{
    TPDFDocument doc;
    ASSERT_TRUE(LoadDoc(doc, NestedDoc()));
    const int before = doc.ObjectCount();
    TPDFPageTree& tree = doc.PageTree();
    // Position 3 falls right after node 3's last page, so the two pages go into node 3 rather than
    // into the root before object 6.
    tree.AddPages(3, 2, 100, 100);
    const int32_t added = before + 1;
    EXPECT_EQ(LookupAll(doc, 7), (std::vector<int32_t>{0, 4, 5, added, added + 2, 6, 10, 11}));
    // Node 3's /Count goes from 2 to 4 and the root's from 5 to 7, so every ancestor of the
    // insertion point is updated.
    EXPECT_EQ(AsKind<TPDFDictionary>(doc.ResolveObject(3))->GetInteger("Count", 0), 4);
    EXPECT_EQ(doc.GetPagesRoot()->GetInteger("Count", 0), 7);
    EXPECT_EQ(tree.PageDictionary(3)->GetValue("Parent")->SerializeText(), "3 0 R");
    EXPECT_EQ(tree.SelectedIndex(), 3);
    // A position the tree cannot reach adds nothing.
    tree.AddPages(9, 1, 100, 100);
    EXPECT_EQ(tree.PageCount(), 7);
    EXPECT_EQ(doc.ObjectCount(), before + 4);
}

TEST(PageTree, PageNumbersFollowAddedAndDeletedPages)
{
    using TPairs = std::vector<std::pair<int32_t, int32_t>>;
    TPDFDocument doc;
    ASSERT_TRUE(LoadDoc(doc, NestedDoc()));
    TPDFPageTree& tree = doc.PageTree();
    // PageNumbers pairs each page's object number with its index, ordered by object number and
    // then by index.
    EXPECT_EQ(tree.PageNumbers(), (TPairs{{4, 1}, {5, 2}, {6, 3}, {10, 4}, {11, 5}}));
    // The count ends where it was, the pages do not.
    tree.DeletePages(1, 1);
    tree.AddPages(2, 1, 612, 792);
    const int32_t added = NumberOf(tree.PageDictionary(2));
    // After deleting page 1 the pages are 5, 6, 10, 11; adding at 2 shifts 6, 10 and 11 back to
    // indexes 3 to 5.
    EXPECT_EQ(tree.PageNumbers(), (TPairs{{5, 1}, {6, 3}, {10, 4}, {11, 5}, {added, 2}}));
    tree.DeletePages(1, 1);
    EXPECT_EQ(tree.PageNumbers(), (TPairs{{6, 2}, {10, 3}, {11, 4}, {added, 1}}));

    // One page object reached twice is listed under both indexes.
    TPDFDocument twice;
    ASSERT_TRUE(LoadDoc(
        twice, Pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                    "<< /Type /Pages /Kids [4 0 R 3 0 R 4 0 R] /Count 3 >>",
                    "<< /Type /Page /Parent 2 0 R >>", "<< /Type /Page /Parent 2 0 R >>"})));
    // Object 4 is the first and third kid, so it appears with both indexes.
    EXPECT_EQ(twice.PageTree().PageNumbers(), (TPairs{{3, 2}, {4, 1}, {4, 3}}));
}

TEST(PageTree, DeleteFirstPage)
{
    TPDFDocument doc;
    ASSERT_TRUE(LoadDoc(doc, FlatDoc(3)));
    TPDFPageTree& tree = doc.PageTree();
    // FlatDoc(3) has pages 3, 5, 7 with content streams 4, 6, 8.
    tree.DeletePages(1, 1);
    EXPECT_EQ(doc.GetPagesRoot()->GetInteger("Count", 0), 2);
    EXPECT_EQ(LookupAll(doc, 2), (std::vector<int32_t>{0, 5, 7}));
    // The deleted page's content stream is emptied, but the next page's stream is kept.
    EXPECT_EQ(Decoded(doc, 4), "");
    EXPECT_EQ(Decoded(doc, 6), PageText(2));
    EXPECT_NE(doc.FindObject(3), nullptr) << "deleted objects stay in the table";
    // Deleting the selected page leaves no page selected.
    EXPECT_EQ(tree.SelectedIndex(), 0);
}

TEST(PageTree, DeleteOutsideTheTreeChangesNothing)
{
    struct Case
    {
        int32_t First;
        int32_t Count;
    };
    // These cases cover a first page past the end, index 0, a range of negative indexes, and a
    // count of zero.
    for (const Case c : {Case{4, 1}, Case{0, 1}, Case{-5, 3}, Case{2, 0}}) {
        SCOPED_TRACE(std::to_string(c.First) + "," + std::to_string(c.Count));
        TPDFDocument doc;
        ASSERT_TRUE(LoadDoc(doc, FlatDoc(3)));
        doc.PageTree().DeletePages(c.First, c.Count);
        EXPECT_EQ(doc.PageCount(), 3);
        for (int k = 1; k <= 3; ++k)
            EXPECT_EQ(Decoded(doc, 2 + 2 * k), PageText(k)) << "page " << k;
    }
}

TEST(PageTree, DeleteSparesWhatRemainingPagesUse)
{
    // Page 1 draws image 9 directly and image 11 through form 10; page 2 draws images 11 and
    // 12 and shares its content stream 5 with page 1.
    const std::string image = Stream("IMAGEDATA", "/Type /XObject /Subtype /Image /Width 1 "
                                                  "/Height 1 /ColorSpace /DeviceGray "
                                                  "/BitsPerComponent 8");
    TPDFDocument doc;
    // The two null objects fill numbers 7 and 8 so that the images and the form land at 9 to 12.
    ASSERT_TRUE(LoadDoc(
        doc,
        Pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
             "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /XObject << "
             "/Im1 9 0 R /Fm1 10 0 R >> >> >>",
             "<< /Type /Page /Parent 2 0 R /Contents [5 0 R 6 0 R] /Resources << /XObject "
             "<< /Im2 11 0 R /Im3 12 0 R >> >> >>",
             Stream(PageText(1)), Stream(PageText(2)), "null", "null", image,
             Stream("/Im2 Do", "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources "
                               "<< /XObject << /Im2 11 0 R >> >>"),
             image, image})));
    // Deleting page 2 frees only the objects no remaining page reaches, including through a form's
    // own resources.
    doc.PageTree().DeletePages(2, 1);
    EXPECT_EQ(doc.PageCount(), 1);
    EXPECT_EQ(AsKind<TPDFStream>(doc.ResolveObject(12))->RawData(), "123")
        << "only the deleted page used image 12";
    EXPECT_EQ(AsKind<TPDFStream>(doc.ResolveObject(11))->RawData(), "IMAGEDATA")
        << "page 1 draws image 11 through its form";
    EXPECT_EQ(AsKind<TPDFStream>(doc.ResolveObject(9))->RawData(), "IMAGEDATA");
    EXPECT_EQ(Decoded(doc, 5), PageText(1)) << "the shared content stream stays";
    EXPECT_EQ(Decoded(doc, 6), PageText(2));
}

TEST(PageTree, DeleteInsideANestedNode)
{
    TPDFDocument doc;
    ASSERT_TRUE(LoadDoc(doc, NestedDoc()));
    // This removes pages 2 to 4, which are objects 5, 6 and 10, each under a different node.
    doc.PageTree().DeletePages(2, 3);
    EXPECT_EQ(LookupAll(doc, 2), (std::vector<int32_t>{0, 4, 11}));
    EXPECT_EQ(doc.GetPagesRoot()->GetInteger("Count", 0), 2);
    EXPECT_EQ(AsKind<TPDFDictionary>(doc.ResolveObject(3))->GetInteger("Count", 0), 1);
    // Node 9 is left with no kids, and its count drops to 0.
    EXPECT_EQ(AsKind<TPDFDictionary>(doc.ResolveObject(9))->GetInteger("Count", 0), 0);
}

// --- Contents ------------------------------------------------------------------------------------

TEST(PageTree, MergeContents)
{
    TPDFDocument doc;
    ASSERT_TRUE(LoadDoc(
        doc, Pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /Contents [4 0 R 5 0 R] >>", Stream("A"),
                  Stream("B")})));
    TPDFPageTree& tree = doc.PageTree();
    // Streams A and B, plus the marker added at load, are joined into stream 4 between q and Q.
    ASSERT_TRUE(tree.MergeContents());
    EXPECT_EQ(ContentsOf(doc, 1)->SerializeText(), "[ 4 0 R ]");
    EXPECT_EQ(Decoded(doc, 4), "q\n A B \nQ\n");
    // The merged stream itself becomes the marker.
    EXPECT_TRUE(IsMarker(ContentsOf(doc, 1)->Item(0)));
    // The stream folded into 4 is emptied but stays in the table.
    EXPECT_EQ(Decoded(doc, 5), "");
    EXPECT_EQ(tree.ContentStreams().size(), 1u);
}

namespace {

// PNG rows with the "None" filter byte in front of every `columns` bytes.
std::string PngNoneRows(const std::string& data, size_t columns)
{
    // Each row gets a zero byte, the PNG None filter, in front; 56 bytes in rows of 8 make 7 rows
    // of 9 bytes.
    std::string out;
    for (size_t i = 0; i < data.size(); i += columns)
        out += '\0' + data.substr(i, columns);
    return out;
}

} // namespace

TEST(PageTree, CompressContents)
{
    const std::string text = "BT /F1 24 Tf 72 700 Td (1) Tj ET q 1 0 0 1 0 0 cm Q %pad"; // 56
    // A whole number of 8-byte rows is needed for /Columns 8 in the LZW case.
    ASSERT_EQ(text.size() % 8, 0u);
    const std::string flate = FlateEncode(text);
    struct Case
    {
        const char* Name;
        std::string Dict; // stream dictionary entries
        std::string Data;
        bool Restored; // stored again with the single Flate filter
    };
    // Restored is true only when the whole filter chain decodes and the result is not already
    // stored with plain Flate. Plain Flate, a filter the chain does not decode, broken data and
    // data past kMaxRecompressSize all keep their raw bytes.
    const Case cases[] = {
        {"no filter", "", text, true},
        {"ASCII85 and Flate", "/Filter [/ASCII85Decode /FlateDecode]", ASCII85Encode(flate), true},
        {"Flate", "/Filter /FlateDecode", flate, false},
        {"Flate in an array", "/Filter [/FlateDecode]", flate, false},
        {"LZW with a predictor", "/Filter /LZWDecode /DecodeParms << /Predictor 12 /Columns 8 >>",
         LzwLiterals(PngNoneRows(text, 8)), true},
        {"a filter the chain does not decode", "/Filter /ASCIIHexDecode", "42542F4631203234205466",
         false},
        {"broken Flate data", "/Filter [/ASCII85Decode /FlateDecode]",
         ASCII85Encode("not zlib at all"), false},
        // Two Flate layers over more zeros than the recompression bound: decoding stops at the
        // bound and the stream stays exactly as stored (nothing is cut).
        {"double Flate beyond the bound", "/Filter [/FlateDecode /FlateDecode]",
         FlateEncode(FlateEncode(std::string(kMaxRecompressSize + 1024, '\0'))), false},
        {"Flate and ASCII85 beyond the bound", "/Filter [/ASCII85Decode /FlateDecode]",
         ASCII85Encode(FlateEncode(std::string(kMaxRecompressSize, ' '))), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TPDFDocument doc;
        ASSERT_TRUE(LoadDoc(
            doc,
            Pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>", Stream(c.Data, c.Dict)})));
        auto* stream = AsKind<TPDFStream>(doc.ResolveObject(4));
        ASSERT_NE(stream, nullptr);
        // The bytes are taken before CompressContents, so the restored cases can check that
        // decoding saw the original text.
        const TBytes decodedBefore = stream->GetDecodedData();
        const TBytes rawBefore = stream->RawData();
        doc.PageTree().CompressContents();
        if (!c.Restored) {
            // A stream that is not restored must keep its exact stored bytes.
            EXPECT_EQ(stream->RawData(), rawBefore);
            continue;
        }
        EXPECT_EQ(decodedBefore, text);
        EXPECT_EQ(stream->Dictionary()->GetValue("Filter")->SerializeText(), "/FlateDecode");
        // The predictor parameters are dropped along with the old filters, since the new Flate
        // data has no PNG rows.
        EXPECT_EQ(stream->Dictionary()->GetValue("DecodeParms"), nullptr);
        EXPECT_EQ(stream->GetDecodedData(), text);
        EXPECT_EQ(FlateDecode(stream->RawData()), text);
    }
}

// --- Encrypted documents -------------------------------------------------------------------------

TEST(PageTree, SelectionDecryptsThePageOfAnEncryptedDocument)
{
    const std::filesystem::path file =
        std::filesystem::path(LUMORA_CORPUS_DIR) / "enc-rc4-128-owner-only-adobe.pdf";
    // The test depends on a corpus file, and it is skipped when that file is absent.
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "no corpus file " << file;
    TPDFDocument clear;
    // With an empty open password the document loads decrypted, so EncryptionKind is 0 and the
    // expected content can be read directly.
    clear.SetOpenPassword(TBytes());
    ASSERT_TRUE(clear.LoadFromFile(file));
    ASSERT_EQ(clear.EncryptionKind(), 0);
    clear.PageTree().SelectPage(1);
    const TBytes expected = clear.PageTree().ContentStreams().front()->GetDecodedData();
    ASSERT_FALSE(expected.empty());

    // Loaded without a password the document stays encrypted and decrypts lazily.
    TPDFDocument lazy;
    // Without a password the document keeps encryption kind 1, and each stream is decrypted only
    // when it is decoded.
    ASSERT_TRUE(lazy.LoadFromFile(file));
    ASSERT_EQ(lazy.EncryptionKind(), 1);
    lazy.PageTree().SelectPage(1);
    ASSERT_FALSE(lazy.PageTree().ContentStreams().empty());
    EXPECT_EQ(lazy.PageTree().ContentStreams().front()->GetDecodedData(), expected);
}
