/*
 * Tests for copying a range of pages from one document into a new blank one. They cover range-list
 * parsing, where the copied objects land in the target, which page-tree nodes and shared objects
 * come along, and how links, form fields, missing objects and encrypted sources are carried. They
 * also check that the written result reloads and passes external tools. Each test builds a small
 * PDF, copies pages with Extract, then inspects the target directly or after SaveAndReload,
 * usually reading each page's printed number with PrintedNumbers. The qpdf and pdftotext checks
 * run only when those tools are on the PATH, and the corpus tests skip when no corpus is present.
 */
#include "LumoraDocument.h"
#include "LumoraPageExtraction.h"
#include "LumoraPageTree.h"
#include "PageTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

using namespace lumora;
using namespace lumora::test;
namespace fs = std::filesystem;

namespace {

// Copies `range` of `source` into a new blank document.
bool Extract(TPDFDocument& source, const std::string& range, TPDFDocument& target)
{
    // The target must be made blank before copying; TargetLayout relies on the fixed object
    // numbers a blank document starts with.
    if (!target.CreateBlank())
        return false;
    // The result is CopyPagesFrom's own; EmptyRangeLeavesTheTargetAlone shows it is false when the
    // range names no existing page.
    return target.CopyPagesFrom(source, range);
}

// The number each page prints, read from its content streams ("(n) Tj"); -1 for a page
// without one.
std::vector<int> PrintedNumbers(TPDFDocument& doc)
{
    std::vector<int> numbers;
    TPDFPageTree& tree = doc.PageTree();
    // Pages are numbered from 1 to PageCount inclusive, and SelectPage must come first because
    // ContentStreams reads the selected page.
    for (int32_t i = 1; i <= tree.PageCount(); ++i) {
        tree.SelectPage(i);
        TBytes text;
        // Joins the decoded data of every content stream, so a number drawn in a later stream of
        // the page is still found.
        for (const TPDFStream* stream : tree.ContentStreams())
            text += stream->GetDecodedData();
        // Only the first ") Tj" counts. For "BT /F1 24 Tf 72 700 Td (14) Tj ET", tj is the index
        // of ")", rfind finds the "(" just before it, the substring between them is "14" and stoi
        // gives 14.
        const size_t tj = text.find(") Tj");
        // Passes npos on when there is no Tj, instead of calling rfind from npos over the whole
        // text, so such a page yields -1.
        const size_t open = tj == TBytes::npos ? tj : text.rfind('(', tj);
        numbers.push_back(open == TBytes::npos ? -1
                                               : std::stoi(text.substr(open + 1, tj - open - 1)));
    }
    return numbers;
}

// Saves, reads the bytes back into `reread` and gives the bytes.
TBytes SaveAndReload(TPDFDocument& doc, TPDFDocument& reread)
{
    // EXPECT rather than ASSERT: a failed save or reload is recorded but the caller still gets the
    // bytes for its external checks.
    TBytes bytes = doc.SaveToBytes();
    EXPECT_FALSE(bytes.empty());
    EXPECT_TRUE(reread.LoadFromBytes(bytes));
    return bytes;
}

// qpdf --check: 0 clean, 3 warnings only, 2 errors; -1 when qpdf is missing.
int QpdfCheck(const TBytes& bytes, std::string* report = nullptr)
{
    // Callers treat -1 as "skip the status check", so tests still pass on machines without qpdf.
    if (!HaveTool("qpdf"))
        return -1;
    // The file lives until this function returns; RunTool has waited for qpdf to exit by then, so
    // the file is removed only after use.
    TTempFile file(bytes, "extract");
    int status = 0;
    // stderr is merged into the captured output so the report carries qpdf's messages when the
    // status is not 0.
    const std::string out = RunTool("qpdf --check " + file.Quoted() + " 2>&1", status);
    if (report)
        *report = out;
    return status;
}

// Runs pdftotext on the bytes with output to stdout ("-"), splits the text at form feeds, which
// pdftotext places between pages, and strips all whitespace, so each entry is just what a page
// shows. The exit status is ignored, and callers drop empty entries at the end themselves.
std::vector<std::string> PdfToTextPages(const TBytes& bytes)
{
    TTempFile file(bytes, "extract");
    int status = 0;
    const std::string text = RunTool("pdftotext -q " + file.Quoted() + " - 2>/dev/null", status);
    std::vector<std::string> pages;
    std::stringstream split(text);
    for (std::string page; std::getline(split, page, '\f');) {
        // Removes every whitespace character, so a page text of "\n2\n\n" becomes "2".
        page.erase(std::remove_if(page.begin(), page.end(), ::isspace), page.end());
        pages.push_back(page);
    }
    return pages;
}

// Resolves an object number to its dictionary. Callers dereference the result at once, so `number`
// must name a dictionary in `doc`.
TPDFDictionary* Dict(TPDFDocument& doc, int32_t number)
{
    return AsKind<TPDFDictionary>(doc.ResolveObject(number));
}

// Counts the target's objects that are image streams.
int ImageCount(TPDFDocument& doc)
{
    int count = 0;
    // Walks the objects by index from 0 to ObjectCount - 1, loading each; objects that are not
    // streams yield null and count nothing.
    for (int i = 0; i < doc.ObjectCount(); ++i) {
        const auto* stream = AsKind<TPDFStream>(doc.LoadObject(*doc.ObjectAt(i)));
        const TPDFName* subtype = stream ? stream->Dictionary()->GetName("Subtype") : nullptr;
        // The bool adds 1 only for a stream whose /Subtype is the name Image.
        count += subtype && subtype->Value == "Image";
    }
    return count;
}

// Three pages that inherit their box and font from the root. Objects: 1 catalog, 2 root, pages
// 3, 5, 7 with content streams 4, 6, 8; `extra` objects follow from 9 on and `pageExtra[k]`
// goes into page k + 1.
std::string ThreePages(const std::vector<std::string>& pageExtra,
                       const std::vector<std::string>& extra = {}, const std::string& catalog = "")
{
    // Index i in this list becomes object i + 1. `catalog` is spliced in before the catalog's
    // closing ">>", so the caller can add keys such as /AcroForm.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R " + catalog + ">>",
        std::string("<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 /MediaBox [0 0 300 400] "
                    "/Resources << /Font << /F1 ") +
            kHelvetica + " >> >> >>"};
    for (int k = 0; k < 3; ++k) {
        // Pages past the end of pageExtra get no extra entries.
        const std::string more = k < int(pageExtra.size()) ? pageExtra[size_t(k)] : "";
        // Page k is object 3 + 2k and names content stream 4 + 2k: k = 0 gives page 3 with stream
        // 4, and k = 2 gives page 7 with stream 8.
        objects.push_back("<< /Type /Page /Parent 2 0 R /Contents " + Ref(4 + 2 * k) + " " + more +
                          " >>");
        objects.push_back(Stream(PageText(k + 1)));
    }
    // Extra objects are appended after the eight fixed ones, so the first is object 9.
    objects.insert(objects.end(), extra.begin(), extra.end());
    return Pdf(objects);
}

// A balanced page tree of `fanout` kids per node and `depth` levels of /Pages nodes; the
// leaves are pages that print their number and inherit box and font from the root. Object 1 is
// the catalog, 2 the root. With `pointAtParent`, each page also names its parent node under a
// key of its own.
std::string BalancedTreeDoc(int fanout, int depth, bool pointAtParent)
{
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
    int printed = 0;
    // Numbers objects depth first, in pre-order: each node takes its number before any of its
    // descendants.
    std::function<int(int, int)> add = [&](int parent, int level) {
        // The empty slot reserves the node's number; its text is filled in once the kids' numbers
        // are known.
        const int number = int(objects.size()) + 1;
        objects.emplace_back();
        const std::string up = parent ? "/Parent " + Ref(parent) + " " : "";
        if (level == depth) {
            // A leaf's content stream is pushed right after the leaf's reserved slot, so it is
            // always object number + 1.
            objects.push_back(Stream(PageText(++printed)));
            objects[size_t(number - 1)] = "<< /Type /Page " + up + "/Contents " + Ref(number + 1) +
                                          (pointAtParent ? " /Node " + Ref(parent) : "") + " >>";
            return number;
        }
        std::string kids;
        for (int k = 0; k < fanout; ++k)
            kids += Ref(add(number, level + 1)) + " ";
        // The count is fanout raised to (depth - level). With fanout 3 and depth 3, the root
        // counts 27 pages, a level-1 node 9 and a level-2 node 3.
        int count = 1;
        for (int l = level; l < depth; ++l)
            count *= fanout;
        objects[size_t(number - 1)] =
            "<< /Type /Pages " + up + "/Kids [" + kids + "] /Count " + std::to_string(count) +
            (parent ? ""
                    : std::string(" /MediaBox [0 0 300 400] /Resources << /Font << /F1 ") +
                          kHelvetica + " >> >>") +
            " >>";
        return number;
    };
    // Called with parent 0 at level 0, this makes the root object 2, since the catalog is object
    // 1.
    add(0, 0);
    return Pdf(objects);
}

// The target's objects whose value is a page tree node.
int PageTreeNodeCount(TPDFDocument& doc)
{
    int count = 0;
    for (int i = 0; i < doc.ObjectCount(); ++i)
        count += HasType(AsKind<TPDFDictionary>(doc.LoadObject(*doc.ObjectAt(i))), "Pages");
    return count;
}

} // namespace

// --- Range lists -------------------------------------------------------------------------------

TEST(PageExtraction, ParseRangeList)
{
    struct Case
    {
        const char* Text;
        int32_t Last;
        std::vector<int32_t> Pages;
    };
    // The expected lists are ascending and free of duplicates. Reversed ranges are read low to
    // high ("3-1" gives 1 to 3), and ranges are clipped to [1, Last] ("8-20" gives 8, 9, 10).
    // Malformed or open-ended parts ("5-", "-5", "5-9-12") yield nothing. Numbers too large for
    // int32 drop their whole part, though 2147483647 itself is accepted and clipped. A Last of 0
    // yields nothing.
    const Case cases[] = {
        {"3-1, 7, 2", 10, {1, 2, 3, 7}},
        {"5-", 10, {}},
        {"-5", 10, {}},
        {"5-9-12", 10, {}},
        {"0,1", 10, {1}},
        {"a1b", 10, {1}},
        {"8-20", 10, {8, 9, 10}},
        {"2,2,2", 10, {2}},
        {"1,3,5-9", 10, {1, 3, 5, 6, 7, 8, 9}},
        {"9-5,6-7", 10, {5, 6, 7, 8, 9}},
        {"", 10, {}},
        {",,,", 10, {}},
        {"1 - 3", 10, {1, 2, 3}},
        {"1-2147483647", 4, {1, 2, 3, 4}},
        {"99999999999", 10, {}},
        {"1-99999999999", 10, {}},
        {"007", 10, {7}},
        {"1-3", 0, {}},
    };
    // 1 is passed as the first page number; the quoted text labels any failing case.
    for (const Case& c : cases)
        EXPECT_EQ(ParseRangeList(c.Text, 1, c.Last), c.Pages) << '"' << c.Text << '"';
}

// --- Copying pages -----------------------------------------------------------------------------

TEST(PageExtraction, TargetLayout)
{
    TPDFDocument source;
    ASSERT_TRUE(LoadDoc(source, FlatDoc(3)));
    TPDFDocument target;
    // Pages are copied in ascending order whatever the order listed, so "3,1" gives printed
    // numbers 1 then 3.
    ASSERT_TRUE(Extract(source, "3,1", target));
    // 1 root, 2 the blank page, 3 catalog, 4 Info, 5 the blank page's marker, then a page and
    // its marker per listed page, then the copies.
    EXPECT_EQ(Dict(target, 1)->GetValue("Kids")->SerializeText(), "[ 6 0 R 8 0 R ]");
    // The blank document's own page is no longer counted; /Kids holds only the two copied pages, 6
    // and 8.
    EXPECT_EQ(target.PageCount(), 2);
    EXPECT_EQ(NumberOf(target.PageTree().PageDictionary(1)), 6);
    EXPECT_EQ(Dict(target, 6)->GetValue("Parent")->SerializeText(), "1 0 R");
    EXPECT_GT(target.ObjectCount(), 9);
    // Five blank-document objects plus two page-and-marker pairs fill numbers 1 to 9, so index 9
    // holds object 10, the first copy.
    EXPECT_EQ(target.ObjectAt(9)->ObjectNumber, 10) << "copies follow the placeholders";
    EXPECT_EQ(PrintedNumbers(target), (std::vector<int>{1, 3}));
    // Object numbers run densely from 1, so /Size, one past the highest number, equals ObjectCount
    // + 1.
    EXPECT_EQ(target.Trailer()->GetInteger("Size", 0), target.ObjectCount() + 1);
}

TEST(PageExtraction, PageTreeNodesComeAlongOnlyWhenSomethingButParentNamesThem)
{
    // 27 pages under 13 nodes. A page's /Parent is not copied, so the output holds its own root
    // only; another entry naming a node copies it, and through it the source's whole tree.
    struct Case
    {
        bool PointAtParent;
        int Nodes;
    };
    // With /Node, the copy follows that reference to a level-2 node and, through the nodes'
    // /Parent and /Kids, reaches all 13 source nodes; with the target's own root, that makes 14.
    for (const Case& c : {Case{false, 1}, Case{true, 1 + 13}}) {
        SCOPED_TRACE(c.PointAtParent);
        TPDFDocument source;
        ASSERT_TRUE(LoadDoc(source, BalancedTreeDoc(3, 3, c.PointAtParent)));
        ASSERT_EQ(source.PageCount(), 27);
        TPDFDocument target;
        // Page 14 lies in the middle of the 27, so it is neither the first nor the last leaf of
        // the tree.
        ASSERT_TRUE(Extract(source, "14", target));
        EXPECT_EQ(PageTreeNodeCount(target), c.Nodes);
        EXPECT_EQ(target.PageTree().PageDictionary(1)->GetValue("Parent")->SerializeText(),
                  "1 0 R");
        TPDFDocument reread;
        const TBytes bytes = SaveAndReload(target, reread);
        EXPECT_EQ(PrintedNumbers(reread), (std::vector<int>{14}));
        // After reloading, the page carries the media box itself, although in the source it lived
        // only on the root.
        EXPECT_EQ(reread.PageTree().PageDictionary(1)->GetValue("MediaBox")->SerializeText(),
                  "[ 0 0 300 400 ]");
        if (!c.PointAtParent) {
            // The blank document's 5 objects, the placeholder and its marker, the page's
            // content stream and the inherited font: nothing else.
            EXPECT_EQ(reread.ObjectCount(), 9);
        }
        std::string report;
        const int status = QpdfCheck(bytes, &report);
        // A status of -1 means qpdf is missing, so the check is skipped instead of failing.
        if (status >= 0) {
            EXPECT_EQ(status, 0) << report;
        }
    }
}

TEST(PageExtraction, RepeatedExtractionsFollowTheSourcesPageChanges)
{
    // Page 3 links to pages 1 and 2. Once page 1 is deleted from the source, it is no page any
    // more: the link to it is copied like any object, and the former page 2 is page 1 now.
    TPDFDocument source;
    ASSERT_TRUE(
        LoadDoc(source, ThreePages({"", "", "/Annots [9 0 R 10 0 R]"},
                                   {"<< /Type /Annot /Subtype /Link /Dest [3 0 R /Fit] >>",
                                    "<< /Type /Annot /Subtype /Link /Dest [5 0 R /Fit] >>"})));
    // Gives the serialized /Dest of each annotation on `page`, or an empty list when the page has
    // no /Annots.
    const auto destinations = [](TPDFDocument& target, int32_t page) {
        const TPDFArray* annots = target.PageTree().PageDictionary(page)->GetArray("Annots");
        std::vector<TBytes> texts;
        for (int i = 0; annots && i < annots->Count(); ++i)
            texts.push_back(AsKind<TPDFDictionary>(ResolveOnce(annots->Item(i)))
                                ->GetValue("Dest")
                                ->SerializeText());
        return texts;
    };
    TPDFDocument first;
    ASSERT_TRUE(Extract(source, "3", first));
    // Neither linked page is copied, so both destinations are redirected to object 1, the target's
    // page tree root.
    EXPECT_EQ(destinations(first, 1), (std::vector<TBytes>{"[ 1 0 R /Fit ]", "[ 1 0 R /Fit ]"}));

    // After this deletion the source's former page 3 is page 2, and the former page 2 is page 1.
    source.PageTree().DeletePages(1, 1);
    ASSERT_EQ(source.PageCount(), 2);
    TPDFDocument second;
    ASSERT_TRUE(Extract(source, "2", second));
    const std::vector<TBytes> links = destinations(second, 1);
    ASSERT_EQ(links.size(), 2u);
    // The first link names the deleted page, which is now an ordinary object, so it is copied
    // instead of being redirected to the root.
    EXPECT_NE(links[0], "[ 1 0 R /Fit ]") << "the deleted page is copied, not taken for a page";
    // The second link names the former page 2, now page 1, which this extraction did not copy, so
    // it goes to the root.
    EXPECT_EQ(links[1], "[ 1 0 R /Fit ]");
    TPDFDocument third;
    ASSERT_TRUE(Extract(source, "1-2", third));
    // When both pages are copied, the link to the former page 2 names that page's copy in the
    // target.
    EXPECT_EQ(destinations(third, 2)[1],
              "[ " + std::to_string(NumberOf(third.PageTree().PageDictionary(1))) + " 0 R /Fit ]");
}

TEST(PageExtraction, EmptyRangeLeavesTheTargetAlone)
{
    TPDFDocument source;
    ASSERT_TRUE(LoadDoc(source, FlatDoc(3)));
    // None of these names a page of the three: "" and "abc" hold no number, "0" is below the first
    // page, "4-9" lies past the end, and "-" and "5-1-2" are malformed.
    for (const char* range : {"", "abc", "0", "4-9", "-", "5-1-2"}) {
        SCOPED_TRACE(range);
        TPDFDocument target;
        ASSERT_TRUE(target.CreateBlank());
        const int objects = target.ObjectCount();
        const TBytes root = Dict(target, 1)->SerializeText();
        // Besides returning false, the call must add no object and leave the root untouched, so
        // the failure is detected before anything is copied.
        EXPECT_FALSE(target.CopyPagesFrom(source, range));
        EXPECT_EQ(target.ObjectCount(), objects);
        EXPECT_EQ(Dict(target, 1)->SerializeText(), root);
    }
}

TEST(PageExtraction, MiddlePageGetsInheritedAttributesAndLinksToOthersGoToTheRoot)
{
    // Page 2 has a note pointing back at itself and links to pages 1 and 3.
    TPDFDocument source;
    ASSERT_TRUE(LoadDoc(source, ThreePages({"", "/Annots [9 0 R 10 0 R 11 0 R]"},
                                           {"<< /Type /Annot /Subtype /Text /P 5 0 R >>",
                                            "<< /Type /Annot /Subtype /Link /Dest [3 0 R /Fit] >>",
                                            "<< /Type /Annot /Subtype /Link /A << /S /GoTo "
                                            "/D [7 0 R /XYZ 0 0 0] >> /P 5 0 R >>"})));
    TPDFDocument target;
    ASSERT_TRUE(Extract(source, "2", target));
    TPDFDictionary* page = target.PageTree().PageDictionary(1);
    ASSERT_NE(page, nullptr);
    const int32_t pageNumber = NumberOf(page);
    // The copied page gets the inherited media box, and a crop box equal to it and a rotation of
    // 0, although the source set neither.
    EXPECT_EQ(page->GetValue("MediaBox")->SerializeText(), "[ 0 0 300 400 ]");
    EXPECT_EQ(page->GetValue("CropBox")->SerializeText(), "[ 0 0 300 400 ]");
    EXPECT_EQ(page->GetValue("Rotate")->SerializeText(), "0");
    const TPDFDictionary* resources = AsKind<TPDFDictionary>(page->GetValue("Resources"));
    // The inherited resources are put into the page as a direct dictionary, not as a reference.
    ASSERT_NE(resources, nullptr) << "resources are held directly";
    EXPECT_NE(resources->GetDictionary("Font"), nullptr);
    EXPECT_EQ(page->GetValue("Parent")->SerializeText(), "1 0 R");

    const TPDFArray* annots = page->GetArray("Annots");
    ASSERT_NE(annots, nullptr);
    ASSERT_EQ(annots->Count(), 3);
    const auto annot = [&](int i) { return AsKind<TPDFDictionary>(ResolveOnce(annots->Item(i))); };
    // The note's /P named its own page, so it names that page's copy.
    EXPECT_EQ(annot(0)->GetValue("P")->SerializeText(), std::to_string(pageNumber) + " 0 R");
    // Links to pages 1 and 3, which are not copied, go to object 1, the target's root, both in a
    // plain /Dest and inside a GoTo action's /D.
    EXPECT_EQ(annot(1)->GetValue("Dest")->SerializeText(), "[ 1 0 R /Fit ]");
    EXPECT_EQ(annot(2)->GetDictionary("A")->GetValue("D")->SerializeText(), "[ 1 0 R /XYZ 0 0 0 ]");
    EXPECT_EQ(PrintedNumbers(target), (std::vector<int>{2}));
    // The source keeps the attributes made explicit.
    EXPECT_NE(source.PageTree().PageDictionary(2)->GetValue("MediaBox"), nullptr);
}

TEST(PageExtraction, LinkBetweenCopiedPagesFollowsThePage)
{
    TPDFDocument source;
    ASSERT_TRUE(
        LoadDoc(source, ThreePages({"", "", "/Annots [9 0 R]"},
                                   {"<< /Type /Annot /Subtype /Link /Dest [3 0 R /Fit] >>"})));
    TPDFDocument target;
    // Both the link's page and its destination page are copied here.
    ASSERT_TRUE(Extract(source, "1,3", target));
    const int32_t first = NumberOf(target.PageTree().PageDictionary(1));
    TPDFDictionary* second = target.PageTree().PageDictionary(2);
    const auto* link = AsKind<TPDFDictionary>(ResolveOnce(second->GetArray("Annots")->Item(0)));
    ASSERT_NE(link, nullptr);
    // The link from page 3 now names the target's copy of page 1, not the root.
    EXPECT_EQ(link->GetValue("Dest")->SerializeText(),
              "[ " + std::to_string(first) + " 0 R /Fit ]");
}

TEST(PageExtraction, SharedObjectsAreCopiedOnce)
{
    // Pages 1 and 3 draw image 9; page 2 draws image 10.
    const std::string image = Stream("IMAGEDATA", "/Type /XObject /Subtype /Image /Width 3 "
                                                  "/Height 3 /ColorSpace /DeviceRGB "
                                                  "/BitsPerComponent 8");
    const std::string uses9 = "/Resources << /XObject << /Im 9 0 R >> >>";
    TPDFDocument source;
    ASSERT_TRUE(
        LoadDoc(source, ThreePages({uses9, "/Resources << /XObject << /Im 10 0 R >> >>", uses9},
                                   {image, image})));
    TPDFDocument target;
    ASSERT_TRUE(Extract(source, "1,3", target));
    // Only image 9 is copied, and only once, although both copied pages use it; image 10 belongs
    // only to page 2, which is not copied.
    EXPECT_EQ(ImageCount(target), 1);
    const auto imageOf = [&](int32_t page) {
        target.PageTree().SelectPage(page);
        return target.PageTree().PageResources()->GetDictionary("XObject")->GetValue("Im");
    };
    // Both pages' /Im entries name the same target object.
    EXPECT_EQ(imageOf(1)->SerializeText(), imageOf(2)->SerializeText());
}

// What a copy parsed of the source is given back afterwards, except what the pages' resources
// share with other pages (fonts and what they name), which a split into many files then parses
// once. Images, annotations and contents mostly belong to one page and are given back.
TEST(PageExtraction, OnlySharedResourcesStayParsedAfterACopy)
{
    const std::string resources =
        "/Resources << /Font << /F2 9 0 R >> /XObject << /Im 10 0 R >> >> /Annots [11 0 R]";
    const std::string pdf =
        ThreePages({resources, resources},
                   {"<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Widths 12 0 R >>",
                    Stream("IMAGEDATA", "/Type /XObject /Subtype /Image /Width 3 /Height 3 "
                                        "/ColorSpace /DeviceRGB /BitsPerComponent 8"),
                    "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] >>", "[600 600]"});
    TPDFDocument source;
    ASSERT_TRUE(LoadDoc(source, pdf));
    TPDFDocument target;
    ASSERT_TRUE(Extract(source, "2", target));
    // Parsed is the expected Loaded state of each source object after the copy: true for the font
    // and its widths, false for the objects used by one page alone.
    const struct
    {
        int32_t Number;
        bool Parsed;
        const char* What;
    } cases[] = {
        {9, true, "font"},         {12, true, "font widths"},   {10, false, "image"},
        {11, false, "annotation"}, {6, false, "page contents"},
    };
    for (const auto& c : cases) {
        const TPDFIndObj* object = source.FindObject(c.Number);
        ASSERT_NE(object, nullptr) << c.What;
        EXPECT_EQ(object->Loaded, c.Parsed) << c.What;
    }
    // A later copy with the kept font gives what a copy from a fresh source gives.
    TPDFDocument later;
    ASSERT_TRUE(Extract(source, "1", later));
    TPDFDocument fresh;
    TPDFDocument first;
    ASSERT_TRUE(LoadDoc(fresh, pdf));
    ASSERT_TRUE(Extract(fresh, "1", first));
    // Serializes the F2 font together with its widths array, or gives an empty value when either
    // is missing.
    const auto fontText = [](TPDFDocument& doc) {
        doc.PageTree().SelectPage(1);
        const TPDFDictionary* fonts = doc.PageTree().PageResources()->GetDictionary("Font");
        const TPDFDictionary* font = fonts ? fonts->GetDictionary("F2") : nullptr;
        const TPDFArray* widths = font ? font->GetArray("Widths") : nullptr;
        return font && widths ? font->SerializeText() + widths->SerializeText() : TBytes();
    };
    // A non-empty result keeps the following comparison from passing merely because both copies
    // lack the font.
    EXPECT_NE(fontText(later), "");
    EXPECT_EQ(fontText(later), fontText(first));
}

TEST(PageExtraction, StreamsKeepTheirStoredBytesAndFilters)
{
    // Encodes page 1's text with 9-bit literal LZW codes, so the stored bytes differ from the
    // decoded ones.
    const std::string lzw = LzwLiterals(PageText(1));
    TPDFDocument source;
    ASSERT_TRUE(LoadDoc(
        source,
        Pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
             Stream(lzw, "/Filter /LZWDecode /DecodeParms << /EarlyChange 1 >>")})));
    TPDFDocument target;
    ASSERT_TRUE(Extract(source, "1", target));
    const auto* contents =
        AsKind<TPDFArray>(target.PageTree().PageDictionary(1)->GetValue("Contents"));
    ASSERT_NE(contents, nullptr);
    const auto* stream = AsKind<TPDFStream>(ResolveOnce(contents->Item(0)));
    ASSERT_NE(stream, nullptr);
    const auto* original = AsKind<TPDFStream>(source.ResolveObject(4));
    // The stored bytes are carried over unchanged rather than decoded and re-encoded, and the
    // filter and its parameters come with them.
    EXPECT_EQ(stream->RawData(), original->RawData());
    EXPECT_EQ(stream->Dictionary()->GetValue("Filter")->SerializeText(), "/LZWDecode");
    EXPECT_NE(stream->Dictionary()->GetValue("DecodeParms"), nullptr);
    EXPECT_EQ(stream->GetDecodedData(), original->GetDecodedData());
    // Compressing the copy's contents re-stores the data with Flate.
    target.PageTree().SelectPage(1);
    // CompressContents acts on the selected page, which is why page 1 is selected first.
    target.PageTree().CompressContents();
    // `stream` still points at the same object, whose filter has been replaced in place while its
    // decoded data stays equal.
    EXPECT_EQ(stream->Dictionary()->GetValue("Filter")->SerializeText(), "/FlateDecode");
    EXPECT_EQ(stream->GetDecodedData(), original->GetDecodedData());
}

TEST(PageExtraction, MissingObjectsBecomeNullObjects)
{
    TPDFDocument source;
    // Objects 98 and 99 do not exist in the source.
    ASSERT_TRUE(LoadDoc(source, ThreePages({"/Thumb 99 0 R /Extra [98 0 R 99 0 R]"})));
    TPDFDocument target;
    ASSERT_TRUE(Extract(source, "1", target));
    TPDFDictionary* page = target.PageTree().PageDictionary(1);
    const auto* thumb = AsKind<TPDFIndRef>(page->GetValue("Thumb"));
    ASSERT_NE(thumb, nullptr);
    // The reference is kept, and the target holds an object with that number whose value is null.
    ASSERT_NE(target.FindObject(thumb->RefNumber), nullptr);
    EXPECT_TRUE(target.ResolveObject(thumb->RefNumber)->IsNull());
    // /Thumb and the second /Extra item name the same missing number, so both point at one null
    // object.
    EXPECT_EQ(page->GetArray("Extra")->Item(1)->SerializeText(), thumb->SerializeText())
        << "one missing number is copied once";
}

TEST(PageExtraction, LongReferenceChainsDoNotExhaustTheStack)
{
    // Page 1's annotation starts a chain of objects, each naming the next.
    constexpr int kChain = 60000;
    std::vector<std::string> extra;
    for (int i = 0; i < kChain; ++i)
        extra.push_back("<< /Type /Annot /Subtype /Text /Next " + Ref(10 + i) + " >>");
    TPDFDocument source;
    ASSERT_TRUE(LoadDoc(source, ThreePages({"/Annots [9 0 R]"}, extra)));
    TPDFDocument target;
    ASSERT_TRUE(Extract(source, "1", target));
    int length = 0;
    auto* annot = AsKind<TPDFDictionary>(
        ResolveOnce(target.PageTree().PageDictionary(1)->GetArray("Annots")->Item(0)));
    // The walk stops when /Next gives no dictionary. The length bound stops the loop at kChain + 1
    // if the copied chain looped back on itself.
    while (annot && length <= kChain) {
        ++length;
        annot = annot->GetDictionary("Next");
    }
    EXPECT_EQ(length, kChain);
}

TEST(PageExtraction, FormFieldsOfEveryPageAreCopied)
{
    // Field 9 has its widget on page 1, field 10 on page 2 (fields are their own widgets).
    TPDFDocument source;
    ASSERT_TRUE(LoadDoc(source, ThreePages({"/Annots [9 0 R]", "/Annots [10 0 R]"},
                                           {"<< /FT /Tx /T (one) /Subtype /Widget /P 3 0 R >>",
                                            "<< /FT /Tx /T (two) /Subtype /Widget /P 5 0 R >>",
                                            "<< /Fields [9 0 R 10 0 R] /DA (/Helv 0 Tf 0 g) >>"},
                                           "/AcroForm 11 0 R")));
    TPDFDocument target;
    // Only page 2 is copied, yet both fields of the form come along.
    ASSERT_TRUE(Extract(source, "2", target));
    TPDFDictionary* form = target.GetCatalog()->GetDictionary("AcroForm");
    ASSERT_NE(form, nullptr);
    const TPDFArray* fields = form->GetArray("Fields");
    ASSERT_NE(fields, nullptr);
    ASSERT_EQ(fields->Count(), 2);
    const auto field = [&](int i) { return AsKind<TPDFDictionary>(ResolveOnce(fields->Item(i))); };
    // Field 9's widget page is not copied, so its /P goes to the target's root.
    EXPECT_EQ(field(0)->GetValue("P")->SerializeText(), "1 0 R");
    // Field 10's /P names the copy of page 2.
    EXPECT_EQ(field(1)->GetValue("P")->SerializeText(),
              std::to_string(NumberOf(target.PageTree().PageDictionary(1))) + " 0 R");
    // The page's widget and the form's field are the same copy.
    EXPECT_EQ(target.PageTree().PageDictionary(1)->GetArray("Annots")->Item(0)->SerializeText(),
              fields->Item(1)->SerializeText());
    EXPECT_EQ(form->GetValue("DA")->SerializeText(), "(/Helv 0 Tf 0 g)");
    // The target's form has /CO and /DR although the source's form had neither.
    EXPECT_NE(form->GetValue("CO"), nullptr);
    EXPECT_NE(form->GetValue("DR"), nullptr);
}

TEST(PageExtraction, ACountLieInventsNoPage)
{
    // The root claims three pages but holds two: only the two exist.
    TPDFDocument source;
    ASSERT_TRUE(LoadDoc(
        source,
        Pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 3 >>",
             "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << "
             "/Font << /F1 " +
                 std::string(kHelvetica) + " >> >> >>",
             Stream(PageText(1)), "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>",
             Stream(PageText(2))})));
    ASSERT_EQ(source.PageCount(), 2);
    // CountMismatch reports that the root's /Count disagrees with the pages actually found.
    EXPECT_TRUE(source.PageTree().CountMismatch());
    TPDFDocument target;
    // The range is clipped to the two existing pages.
    ASSERT_TRUE(Extract(source, "1-3", target));
    EXPECT_EQ(target.PageCount(), 2);
    TPDFDocument reread;
    const TBytes bytes = SaveAndReload(target, reread);
    EXPECT_EQ(PrintedNumbers(reread), (std::vector<int>{1, 2}));
    std::string report;
    const int status = QpdfCheck(bytes, &report);
    if (status >= 0) {
        EXPECT_EQ(status, 0) << report;
    }
}

TEST(PageExtraction, PageTreeKeysOfAPageStayBehind)
{
    // Page 3 carries /Kids naming itself and a /Count: copied along, the output's tree would
    // hold a loop.
    TPDFDocument source;
    ASSERT_TRUE(LoadDoc(
        source,
        Pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /Kids [3 0 R] /Count 1 /Contents 4 0 R /Resources << "
             "/Font << /F1 " +
                 std::string(kHelvetica) + " >> >> >>",
             Stream(PageText(1))})));
    ASSERT_EQ(source.PageCount(), 1);
    TPDFDocument target;
    ASSERT_TRUE(Extract(source, "1", target));
    TPDFDictionary* page = target.PageTree().PageDictionary(1);
    ASSERT_NE(page, nullptr);
    // Without these keys the copied page cannot pose as a /Pages node naming itself.
    EXPECT_EQ(page->GetValue("Kids"), nullptr);
    EXPECT_EQ(page->GetValue("Count"), nullptr);
    TPDFDocument reread;
    const TBytes bytes = SaveAndReload(target, reread);
    EXPECT_EQ(PrintedNumbers(reread), (std::vector<int>{1}));
    std::string report;
    const int status = QpdfCheck(bytes, &report);
    if (status >= 0) {
        EXPECT_EQ(status, 0) << report;
    }
}

// --- Written results ---------------------------------------------------------------------------

TEST(PageExtraction, WrittenResultIsValidAndShowsThePages)
{
    struct Case
    {
        const char* Range;
        std::vector<int> Pages;
    };
    // Duplicates and reversed ranges collapse, so "3-2,3" copies pages 2 and 3.
    const Case cases[] = {{"4,2", {2, 4}}, {"1-5", {1, 2, 3, 4, 5}}, {"5", {5}}, {"3-2,3", {2, 3}}};
    TPDFDocument source;
    ASSERT_TRUE(LoadDoc(source, FlatDoc(5)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Range);
        TPDFDocument target;
        ASSERT_TRUE(Extract(source, c.Range, target));
        TPDFDocument reread;
        const TBytes bytes = SaveAndReload(target, reread);
        EXPECT_EQ(PrintedNumbers(reread), c.Pages);
        std::string report;
        const int status = QpdfCheck(bytes, &report);
        if (status >= 0) {
            EXPECT_EQ(status, 0) << report;
        }
        // The text check runs only where pdftotext is installed.
        if (HaveTool("pdftotext")) {
            std::vector<std::string> expected;
            for (int n : c.Pages)
                expected.push_back(std::to_string(n));
            std::vector<std::string> pages = PdfToTextPages(bytes);
            // Empty entries at the end are dropped so a trailing page break does not count as a
            // page.
            while (!pages.empty() && pages.back().empty())
                pages.pop_back();
            EXPECT_EQ(pages, expected);
        }
    }
}

TEST(PageExtraction, LazilyEncryptedSourceIsCopiedInTheClear)
{
    const fs::path file = fs::path(LUMORA_CORPUS_DIR) / "enc-rc4-128-owner-only-adobe.pdf";
    if (!fs::exists(file))
        GTEST_SKIP() << "no corpus file " << file;
    const auto firstContent = [](TPDFDocument& doc) {
        doc.PageTree().SelectPage(1);
        // Gives the decoded data of page 1's first content stream.
        return doc.PageTree().ContentStreams().front()->GetDecodedData();
    };
    TPDFDocument clear;
    clear.SetOpenPassword(TBytes());
    ASSERT_TRUE(clear.LoadFromFile(file));
    TPDFDocument lazy;
    ASSERT_TRUE(lazy.LoadFromFile(file));
    ASSERT_EQ(lazy.EncryptionKind(), 1);
    TPDFDocument target;
    ASSERT_TRUE(Extract(lazy, "1", target));
    TPDFDocument reread;
    SaveAndReload(target, reread);
    // The copy, once saved and reread, must decode to the same content as the separately loaded
    // `clear` document.
    EXPECT_EQ(firstContent(reread), firstContent(clear));
}

namespace {

// One manifest row: the file name, the page count as written, and whether the file can be used as
// a plain source.
struct TCorpusEntry
{
    std::string Name;
    std::string Pages;
    bool Plain = false; // unencrypted and undamaged
};

// Reads the tab-separated MANIFEST.tsv, whose first line names the columns. A manifest that cannot
// be opened yields no entries.
std::vector<TCorpusEntry> CorpusEntries(const fs::path& dir)
{
    std::vector<TCorpusEntry> entries;
    std::ifstream manifest(dir / "MANIFEST.tsv");
    std::string line;
    std::vector<std::string> names;
    const auto split = [](const std::string& text) {
        std::vector<std::string> columns;
        std::stringstream fields(text);
        for (std::string field; std::getline(fields, field, '\t');)
            columns.push_back(field);
        return columns;
    };
    if (std::getline(manifest, line))
        names = split(line);
    const auto column = [&names](const char* name) {
        // A name missing from the header yields names.size(), one past the header's last column.
        return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
    };
    const size_t pages = column("pages");
    const size_t encryption = column("encryption");
    const size_t damaged = column("damaged");
    while (std::getline(manifest, line)) {
        const std::vector<std::string> c = split(line);
        // The size check keeps all three column indexes in range, and only rows whose first column
        // ends in ".pdf" are taken.
        if (c.size() > std::max({pages, encryption, damaged}) && c[0].ends_with(".pdf"))
            entries.push_back({c[0], c[pages], c[encryption] == "none" && c[damaged] == "no"});
    }
    return entries;
}

} // namespace

TEST(PageExtraction, Corpus)
{
    const fs::path dir = LUMORA_CORPUS_DIR;
    if (!fs::exists(dir / "MANIFEST.tsv"))
        GTEST_SKIP() << "no corpus at " << dir;
    int checked = 0;
    for (const TCorpusEntry& entry : CorpusEntries(dir)) {
        // Encrypted or damaged files are skipped.
        if (!entry.Plain)
            continue;
        SCOPED_TRACE(entry.Name);
        TPDFDocument source;
        ASSERT_TRUE(source.LoadFromFile(dir / entry.Name));
        const int32_t count = source.PageCount();
        // The page count is compared as text with the manifest's column.
        EXPECT_EQ(std::to_string(count), entry.Pages);
        TPDFDocument target;
        // Copies the first and last page; for a one-page file "1,1" collapses to a single page.
        ASSERT_TRUE(Extract(source, "1," + std::to_string(count), target));
        const int32_t expected = count > 1 ? 2 : 1;
        EXPECT_EQ(target.PageCount(), expected);
        TPDFDocument reread;
        const TBytes bytes = SaveAndReload(target, reread);
        EXPECT_EQ(reread.PageCount(), expected);
        std::string report;
        const int status = QpdfCheck(bytes, &report);
        if (status >= 0) {
            // Unlike the documents built here, corpus files may leave qpdf warnings (status 3), so
            // those are accepted.
            EXPECT_TRUE(status == 0 || status == 3) << report;
        }
        ++checked;
    }
    // Fails when no plain entry was checked, for instance when the manifest has no usable rows.
    EXPECT_GT(checked, 0);
}
