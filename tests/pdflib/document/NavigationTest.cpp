#include "ClockTraces.h"
#include "Lumora.h"
#include "LumoraDocument.h"
#include "LumoraExtra.h"
#include "LumoraNavigation.h"
#include "LumoraPageTree.h"
#include "PageTestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace lumora;
using namespace lumora::test;

namespace {

constexpr const char* kXmp = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta "
                             "xmlns:x='adobe:ns:meta/'/><?xpacket end='w'?>";

// Six pages (objects 3, 5, ... 13) labelled i, ii, A-1 ... A-4, with an outline of every kind
// of destination:
//   Front        explicit, page 1
//   Chapter 1    open, red, bold; named /ch1 (the /Dests dictionary), page 3
//     Sect 1.1   GoTo action to (sec11) (the /Dests name tree), page 4
//     Sect 1.2   explicit, page 5
//   Web          closed, URI action only
//     Appendix   explicit, page 6
// Page 2 links to /ch1, page 4 to (sec11) through a GoTo action.
std::string NavigationPdf()
{
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R /Outlines 15 0 R /Dests << /ch1 [7 0 R /Fit] >> "
        "/Names << /Dests << /Names [(sec11) << /D [9 0 R /FitH 500] >>] >> >> "
        "/PageLabels << /Nums [0 << /S /r >> 2 << /S /D /P (A-) >>] >> /Lang (en-GB) "
        "/PageMode /UseOutlines /PageLayout /TwoColumnLeft "
        "/ViewerPreferences << /DisplayDocTitle true >> /Metadata 22 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R 9 0 R 11 0 R 13 0 R] /Count 6 "
        "/MediaBox [0 0 612 792] /Resources << /Font << /F1 " +
            std::string(kHelvetica) + " >> >> >>",
    };
    const std::vector<std::string> annots = {
        "",
        " /Annots [<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /Dest /ch1 >>]",
        "",
        " /Annots [<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A << /S /GoTo /D (sec11) >> "
        ">>]",
        "",
        ""};
    for (int k = 0; k < 6; ++k) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /Contents " + Ref(4 + 2 * k) +
                          annots[size_t(k)] + " >>");
        objects.push_back(Stream(PageText(k + 1)));
    }
    const std::vector<std::string> outline = {
        "<< /Type /Outlines /First 16 0 R /Last 20 0 R /Count 4 >>",
        "<< /Title (Front) /Parent 15 0 R /Next 17 0 R /Dest [3 0 R /Fit] >>",
        "<< /Title (Chapter 1) /Parent 15 0 R /Prev 16 0 R /Next 20 0 R /First 18 0 R /Last 19 "
        "0 R /Count 2 /C [1 0 0] /F 2 /Dest /ch1 >>",
        "<< /Title (Sect 1.1) /Parent 17 0 R /Next 19 0 R /A << /S /GoTo /D (sec11) >> >>",
        "<< /Title (Sect 1.2) /Parent 17 0 R /Prev 18 0 R /Dest [11 0 R /XYZ 0 700 0] >>",
        "<< /Title (Web) /Parent 15 0 R /Prev 17 0 R /First 21 0 R /Last 21 0 R /Count -1 "
        "/A << /S /URI /URI (http://example.org/) >> >>",
        "<< /Title (Appendix) /Parent 20 0 R /Dest [13 0 R /Fit] >>",
        Stream(kXmp, "/Type /Metadata /Subtype /XML"),
        "<< /Title (Manual) /Author (Ann) /Subject (Tests) /Keywords (outline) /Creator (TeX) "
        "/Producer (Someone else) >>",
    };
    objects.insert(objects.end(), outline.begin(), outline.end());
    return Pdf(objects, "/Info 23 0 R");
}

// The extraction of `range` from NavigationPdf with navigation kept; the library holds the
// result selected.
TPDFDocument* ExtractWithNavigation(TLumora& lumora, const std::string& range, bool keep = true)
{
    EXPECT_EQ(lumora.LoadFromString(NavigationPdf()), 1);
    lumora.SetKeepNavigation(keep);
    EXPECT_EQ(lumora.ExtractPageRanges(range), 1);
    return lumora.SelectedDocument();
}

std::string OutlineText(const std::vector<TPDFOutlineEntry>& outline)
{
    std::string text;
    for (const TPDFOutlineEntry& item : outline)
        text += std::string(size_t(item.Level - 1) * 2, ' ') + item.Title + " " +
                std::to_string(item.Page) + "\n";
    return text;
}

// The item titled `title` of `doc`'s outline, found by walking /First and /Next.
TPDFDictionary* OutlineItem(TPDFDocument& doc, const std::string& title)
{
    std::vector<TPDFDictionary*> stack;
    if (TPDFDictionary* root = doc.GetCatalog()->GetDictionary("Outlines"))
        stack.push_back(root->GetDictionary("First"));
    while (!stack.empty()) {
        TPDFDictionary* item = stack.back();
        stack.pop_back();
        if (!item)
            continue;
        if (const auto* text = AsKind<TPDFString>(item->GetValue("Title", true));
            text && text->Value == title)
            return item;
        stack.push_back(item->GetDictionary("Next"));
        stack.push_back(item->GetDictionary("First"));
    }
    return nullptr;
}

TEST(Navigation, OutlinesArePrunedToThePartsPagesWithTheirAncestors)
{
    struct Case
    {
        const char* Range;
        // Title and page in the part (0: kept without destination), indented by level.
        const char* Outline;
    };
    const Case cases[] = {
        // An ancestor on a page left out holds its kept children, without destination.
        {"4-5", "Chapter 1 0\n  Sect 1.1 1\n  Sect 1.2 2\n"},
        // Items on pages left out go, children and all.
        {"1-2", "Front 1\n"},
        // A named destination is followed; an item with a URI action holds a kept child.
        {"3,6", "Chapter 1 1\nWeb 0\n  Appendix 2\n"},
        {"2", ""},
        {"1-6", "Front 1\nChapter 1 3\n  Sect 1.1 4\n  Sect 1.2 5\nWeb 0\n  Appendix 6\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Range);
        TLumora lumora;
        TPDFDocument* part = ExtractWithNavigation(lumora, c.Range);
        EXPECT_EQ(OutlineText(TPDFNavigationIndex(*part).Outline()), c.Outline);
        if (*c.Outline == 0) {
            EXPECT_EQ(part->GetCatalog()->GetValue("Outlines"), nullptr);
        }
        // qpdf reads the rebuilt links and counts as a reader does.
        int status = 0;
        if (HaveTool("qpdf")) {
            TTempFile file(lumora.SaveToString());
            RunTool("qpdf --check " + file.Quoted() + " >/dev/null 2>&1", status);
            EXPECT_EQ(status, 0);
        }
    }
}

TEST(Navigation, ItemsKeepStateColourStyleAndActions)
{
    TLumora lumora;
    TPDFDocument* part = ExtractWithNavigation(lumora, "3-6");
    TPDFDictionary* root = part->GetCatalog()->GetDictionary("Outlines");
    ASSERT_NE(root, nullptr);
    // Visible: Chapter 1, its two open children, Web (closed: Appendix hidden).
    EXPECT_EQ(root->GetInteger("Count", 0), 4);
    TPDFDictionary* chapter = OutlineItem(*part, "Chapter 1");
    ASSERT_NE(chapter, nullptr);
    EXPECT_EQ(chapter->GetInteger("Count", 0), 2);
    EXPECT_EQ(chapter->GetInteger("F", 0), 2);
    const TPDFArray* colour = chapter->GetArray("C");
    ASSERT_NE(colour, nullptr);
    ASSERT_EQ(colour->Count(), 3);
    EXPECT_EQ(AsKind<TPDFNumeric>(colour->Item(0))->Value, 1);
    // The named destination became an explicit one to the part's first page.
    const TPDFArray* dest = chapter->GetArray("Dest");
    ASSERT_NE(dest, nullptr);
    EXPECT_EQ(NumberOf(ResolveOnce(dest->Item(0))), NumberOf(part->PageTree().CachedPage(1)));
    TPDFDictionary* web = OutlineItem(*part, "Web");
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->GetInteger("Count", 0), -1);
    EXPECT_EQ(web->GetDictionary("A")->GetValue("URI", true)->SerializeText(),
              "(http://example.org/)");
    // The GoTo action stays an action, its name made explicit.
    TPDFDictionary* section = OutlineItem(*part, "Sect 1.1");
    ASSERT_NE(section, nullptr);
    const TPDFDictionary* action = section->GetDictionary("A");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->GetName("S")->Value, "GoTo");
    EXPECT_EQ(NumberOf(ResolveOnce(action->GetArray("D")->Item(0))),
              NumberOf(part->PageTree().CachedPage(2)));
    EXPECT_EQ(action->GetArray("D")->Item(1)->SerializeText(), "/FitH");
    // /Parent, /Prev and /Next agree.
    TPDFDictionary* second = OutlineItem(*part, "Sect 1.2");
    EXPECT_EQ(second->GetDictionary("Parent"), chapter);
    EXPECT_EQ(second->GetDictionary("Prev"), section);
    EXPECT_EQ(section->GetDictionary("Next"), second);
    EXPECT_EQ(chapter->GetDictionary("Last"), second);
}

TEST(Navigation, LinksToNamedDestinationsOnKeptPagesBecomeExplicit)
{
    struct Case
    {
        const char* Range;
        int LinkPage;   // the part's page that holds the link
        int TargetPage; // the part's page it leads to; 0: the name stays
    };
    const Case cases[] = {
        {"2-3", 1, 2}, // /Dest /ch1 (the /Dests dictionary)
        {"2", 1, 0},   // page 3 left out: the name stays, leading nowhere
        {"4", 1, 1},   // GoTo (sec11) (the name tree)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Range);
        TLumora lumora;
        TPDFDocument* part = ExtractWithNavigation(lumora, c.Range);
        const TPDFArray* annots = part->PageTree().CachedPage(c.LinkPage)->GetArray("Annots");
        ASSERT_NE(annots, nullptr);
        auto* link = AsKind<TPDFDictionary>(ResolveOnce(annots->Item(0)));
        ASSERT_NE(link, nullptr);
        TPDFObject* dest = link->GetValue("Dest", true);
        if (const TPDFDictionary* action = link->GetDictionary("A"))
            dest = action->GetValue("D", true);
        const auto* array = AsKind<TPDFArray>(dest);
        if (c.TargetPage == 0) {
            EXPECT_EQ(array, nullptr);
            continue;
        }
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(NumberOf(ResolveOnce(array->Item(0))),
                  NumberOf(part->PageTree().CachedPage(c.TargetPage)));
    }
}

TEST(Navigation, PagesKeepTheirLabels)
{
    struct Case
    {
        const char* Range;
        std::vector<std::string> Labels;
    };
    const Case cases[] = {
        {"1-6", {"i", "ii", "A-1", "A-2", "A-3", "A-4"}},
        {"2-4", {"ii", "A-1", "A-2"}},
        {"1,4,6", {"i", "A-2", "A-4"}},
        {"5", {"A-3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Range);
        TLumora lumora;
        TPDFDocument* part = ExtractWithNavigation(lumora, c.Range);
        TPDFNavigationIndex index(*part);
        std::vector<std::string> labels;
        for (int32_t page = 1; page <= part->PageCount(); ++page)
            labels.push_back(TextToUtf8(index.PageLabel(page)));
        EXPECT_EQ(labels, c.Labels);
    }
}

TEST(Navigation, PropertiesAndMetadataAreCarriedOverButTheProducerStaysOurs)
{
    TLumora lumora;
    TPDFDocument* part = ExtractWithNavigation(lumora, "2");
    const TPDFDictionary* info = part->GetInfo();
    const auto text = [info](const char* key) {
        const auto* value = AsKind<TPDFString>(info->GetValue(key, true));
        return value ? TextToUtf8(DecodeTextString(value->Value)) : TBytes("<none>");
    };
    EXPECT_EQ(text("Title"), "Manual");
    EXPECT_EQ(text("Author"), "Ann");
    EXPECT_EQ(text("Subject"), "Tests");
    EXPECT_EQ(text("Keywords"), "outline");
    EXPECT_EQ(text("Creator"), "TeX");
    EXPECT_EQ(text("Producer"), TLumora::ProducerText());
    TPDFDictionary* catalog = part->GetCatalog();
    EXPECT_EQ(catalog->GetValue("Lang", true)->SerializeText(), "(en-GB)");
    EXPECT_EQ(catalog->GetName("PageMode")->Value, "UseOutlines");
    EXPECT_EQ(catalog->GetName("PageLayout")->Value, "TwoColumnLeft");
    const TPDFDictionary* preferences = catalog->GetDictionary("ViewerPreferences");
    ASSERT_NE(preferences, nullptr);
    EXPECT_TRUE(AsKind<TPDFBoolean>(preferences->GetValue("DisplayDocTitle"))->Value);
    const auto* metadata = AsKind<TPDFStream>(catalog->GetValue("Metadata", true));
    ASSERT_NE(metadata, nullptr);
    EXPECT_EQ(metadata->GetDecodedData(), kXmp);
}

TEST(Navigation, WithNavigationOffThePartIsWhatItWasWithout)
{
    TLumora plain;
    ASSERT_EQ(plain.LoadFromString(NavigationPdf()), 1);
    ASSERT_EQ(plain.ExtractPageRanges("3-5"), 1);
    TLumora off;
    ExtractWithNavigation(off, "3-5", false);
    TLumora on;
    ExtractWithNavigation(on, "3-5", true);
    const std::string plainBytes = WithoutClockTraces(plain.SaveToString());
    EXPECT_EQ(WithoutClockTraces(off.SaveToString()), plainBytes);
    EXPECT_NE(WithoutClockTraces(on.SaveToString()), plainBytes);
    EXPECT_EQ(plainBytes.find("/Outlines"), std::string::npos);
}

TEST(Navigation, DamagedOutlinesEndWithoutLoopingOrFailingTheCopy)
{
    // Item 4 names itself as /Next and its parent as /First; /Count lies.
    const std::string pdf = Pdf({
        "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
        "<< /Title (Loop) /Next 4 0 R /First 5 0 R /Dest [3 0 R /Fit] /Count 99 >>",
        "<< /First 4 0 R /Count 1 >>",
    });
    TLumora lumora;
    ASSERT_EQ(lumora.LoadFromString(pdf), 1);
    const std::vector<TLumoraOutlineItem> outline = lumora.GetOutline();
    ASSERT_EQ(outline.size(), 1u);
    EXPECT_EQ(outline[0].Title, "Loop");
    EXPECT_EQ(outline[0].Page, 1);
    lumora.SetKeepNavigation(true);
    ASSERT_EQ(lumora.ExtractPageRanges("1"), 1);
    EXPECT_EQ(OutlineText(TPDFNavigationIndex(*lumora.SelectedDocument()).Outline()), "Loop 1\n");
}

} // namespace
