// The library façade: document list, page selection, loading by file name, extraction through
// the write-and-read-back path, content compression, the quick probe and the library's start-up
// tables.

#include "ClockTraces.h"
#include "DocumentTestTools.h"
#include "Lumora.h"
#include "LumoraDocument.h"
#include "LumoraExtra.h"
#include "LumoraFlate.h"
#include "LumoraLatinCharset.h"
#include "LumoraPageTree.h"
#include "PdfTemplate.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace lumora {
namespace {

using test::HaveQpdf;
using test::Quote;
using test::ReadFile;
using test::RunCommand;
using test::TPdfTemplate;
using test::TTempDir;
using test::WithoutClockTraces;
using test::WriteFile;
namespace fs = std::filesystem;

// A document of `pages` pages of 200 x 200 points; page k shows "Page k" and inherits its
// media box and resources from the root. `contentFilter` (a /Filter value with its stream data
// already encoded) replaces page 1's content stream when given.
std::string NumberedPdf(int pages, const std::string& page1Stream = {})
{
    std::string kids;
    for (int k = 0; k < pages; ++k)
        kids += std::to_string(5 + 2 * k) + " 0 R ";
    std::string text = "%PDF-1.4\n"
                       "{{obj 1 0}}\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                       "{{obj 2 0}}\n<< /Type /Pages /Kids [" +
                       kids + "] /Count " + std::to_string(pages) +
                       " /MediaBox [0 0 200 200] /Resources << /Font << /F1 4 0 R >> >> >>\n"
                       "endobj\n"
                       "{{obj 4 0}}\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\n"
                       "endobj\n";
    for (int k = 0; k < pages; ++k) {
        const std::string page = std::to_string(5 + 2 * k);
        const std::string content = std::to_string(6 + 2 * k);
        text += "{{obj " + page + " 0}}\n<< /Type /Page /Parent 2 0 R /Contents " + content +
                " 0 R >>\nendobj\n";
        if (k == 0 && !page1Stream.empty()) {
            text += "{{obj " + content + " 0}}\n" + page1Stream + "\nendobj\n";
            continue;
        }
        text += "{{obj " + content +
                " 0}}\n<< /Length {{streamlen}} >>\nstream\nBT /F1 24 Tf 20 100 Td (Page " +
                std::to_string(k + 1) + ") Tj ET\nendstream\nendobj\n";
    }
    text += "{{xref}}trailer\n<< /Size {{size}} /Root 1 0 R >>\nstartxref\n{{startxref}}\n%%EOF\n";
    return TPdfTemplate::Build(text);
}

// The decoded text of every content stream of the selected document's page `index`.
std::string PageText(TLumora& lumora, int32_t index)
{
    lumora.SelectPage(index);
    std::string text;
    for (TPDFStream* stream : lumora.SelectedDocument()->PageTree().ContentStreams())
        text += stream->GetDecodedData();
    return text;
}

// The page numbers ("Page k") the selected document's pages show, in page order.
std::vector<int> PageNumbers(TLumora& lumora)
{
    std::vector<int> numbers;
    for (int32_t i = 1; i <= lumora.GetPageCount(); ++i) {
        const std::string text = PageText(lumora, i);
        const size_t at = text.find("(Page ");
        numbers.push_back(at == std::string::npos ? 0 : std::stoi(text.substr(at + 6)));
    }
    return numbers;
}

TText InfoText(TPDFDocument& document, std::string_view key)
{
    const auto* value = AsKind<TPDFString>(document.GetInfo()->GetValue(key, true));
    return value ? DecodeTextString(value->Value) : TText();
}

// ----------------------------------------------------------------------------------------------

TEST(FacadeDocuments, NewObjectHoldsOneBlankDocumentWithProducerInfo)
{
    TLumora lumora;
    ASSERT_EQ(lumora.DocumentCount(), 1);
    TPDFDocument* blank = lumora.SelectedDocument();
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(lumora.GetPageCount(), 1);
    EXPECT_EQ(lumora.SelectedPage(), 1);
    EXPECT_DOUBLE_EQ(lumora.GetPageWidth(), 612);
    EXPECT_DOUBLE_EQ(lumora.GetPageHeight(), 792);

    const TBytes producer = TLumora::ProducerText();
    EXPECT_TRUE(producer.starts_with("Lumora Library 7.26 (")) << producer;
    EXPECT_TRUE(producer.ends_with(")")) << producer;
    EXPECT_EQ(InfoText(*blank, "Producer"), Utf8ToText(producer));
    EXPECT_EQ(InfoText(*blank, "Creator"), Utf8ToText(producer));
    for (const char* key : {"CreationDate", "ModDate"})
        EXPECT_TRUE(TextToUtf8(InfoText(*blank, key)).starts_with("D:")) << key;
}

TEST(FacadeDocuments, RemoveAndSelectFollowTheList)
{
    TLumora lumora;
    TPDFDocument* only = lumora.SelectedDocument();

    // Removing the only document leaves exactly one, a new blank one, selected.
    EXPECT_EQ(lumora.RemoveDocument(only), 1);
    ASSERT_EQ(lumora.DocumentCount(), 1);
    TPDFDocument* first = lumora.SelectedDocument();
    EXPECT_EQ(lumora.GetPageCount(), 1);

    // Non-members change nothing.
    TPDFDocument stranger;
    EXPECT_EQ(lumora.RemoveDocument(&stranger), 0);
    EXPECT_EQ(lumora.RemoveDocument(nullptr), 0);
    EXPECT_EQ(lumora.SelectDocument(&stranger), 0);
    EXPECT_EQ(lumora.SelectDocument(nullptr), 0);
    EXPECT_EQ(lumora.SelectedDocument(), first);

    TPDFDocument* second = lumora.NewDocument();
    TPDFDocument* third = lumora.NewDocument();
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(lumora.SelectedDocument(), third);

    // The selected one goes: its predecessor is selected; the first: the second is.
    EXPECT_EQ(lumora.RemoveDocument(third), 1);
    EXPECT_EQ(lumora.SelectedDocument(), second);
    EXPECT_EQ(lumora.SelectDocument(first), 1);
    EXPECT_EQ(lumora.RemoveDocument(first), 1);
    EXPECT_EQ(lumora.SelectedDocument(), second);
    EXPECT_EQ(lumora.DocumentCount(), 1);
}

TEST(FacadePages, SelectPageOutsideTheDocumentKeepsTheSelection)
{
    TLumora lumora;
    ASSERT_EQ(lumora.LoadFromString(NumberedPdf(3)), 1);
    ASSERT_TRUE(lumora.SelectPage(2));
    struct Case
    {
        int32_t Index;
        bool Selected;
        int32_t After;
    } const cases[] = {{0, false, 2}, {4, false, 2}, {-1, false, 2}, {3, true, 3}, {1, true, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(lumora.SelectPage(c.Index), c.Selected) << c.Index;
        EXPECT_EQ(lumora.SelectedPage(), c.After) << c.Index;
    }
    // Inherited media box of the root.
    EXPECT_DOUBLE_EQ(lumora.GetPageWidth(), 200);
}

// ----------------------------------------------------------------------------------------------

class FacadeFiles : public ::testing::Test
{
  protected:
    TTempDir m_dir;
};

TEST_F(FacadeFiles, LoadFromFileByUtf8AndUtf16Names)
{
    const fs::path path = m_dir / "Seite \xC3\xBC \xE2\x82\xAC.pdf";
    WriteFile(path, NumberedPdf(2));
    const TBytes utf8 = path.string();
    TBytes utf16 = "\xFE\xFF";
    for (char16_t unit : Utf8ToText(utf8)) {
        utf16 += static_cast<char>(unit >> 8);
        utf16 += static_cast<char>(unit & 0xFF);
    }
    for (const TBytes& name : {utf8, utf16}) {
        TLumora lumora;
        ASSERT_EQ(lumora.LoadFromFile(name), 1);
        EXPECT_EQ(lumora.DocumentCount(), 2);
        EXPECT_EQ(lumora.GetPageCount(), 2);
        EXPECT_EQ(lumora.SelectedDocument()->FileName(), Utf8ToText(utf8));
    }
}

// File names are bytes on Linux: a name in Latin-1 (not UTF-8) reaches the file system as it is,
// for loading, probing and saving.
TEST_F(FacadeFiles, NamesThatAreNotUtf8AreUsedAsBytes)
{
    const TBytes name = (m_dir / "\xE9t\xE9.pdf").string();
    WriteFile(fs::path(name), NumberedPdf(2));
    TLumora lumora;
    ASSERT_EQ(lumora.LoadFromFile(name), 1);
    EXPECT_EQ(lumora.GetPageCount(), 2);
    TLumoraStringList* info = lumora.GetFileInfo(name, "");
    ASSERT_NE(info, nullptr) << lumora.LastError();
    EXPECT_EQ(info->Strings(9), "2");
    lumora.ReleaseFileInfo(info);
    const TBytes copy = (m_dir / "copie \xE0 \xFF.pdf").string();
    ASSERT_TRUE(lumora.SaveToFile(copy));
    EXPECT_TRUE(fs::is_regular_file(fs::path(copy)));
    EXPECT_EQ(lumora.LoadFromFile(copy), 1);
}

// What a load mended and the user should hear of.
TEST(FacadeWarnings, PageCountClaimsAndRebuiltPageLists)
{
    const std::string lie = TPdfTemplate::Build(
        "%PDF-1.4\n{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "{{obj 2 0}} << /Type /Pages /Kids [3 0 R] /Count 9 >> endobj\n"
        "{{obj 3 0}} << /Type /Page /Parent 2 0 R >> endobj\n{{xref}}"
        "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n{{startxref}}\n%%EOF\n");
    TLumora lumora;
    ASSERT_EQ(lumora.LoadFromString(lie), 1);
    EXPECT_EQ(lumora.GetPageCount(), 1);
    EXPECT_EQ(lumora.LastLoadWarnings(), kLoadWarningPageCount);
    EXPECT_EQ(lumora.ExtractPages(1, 9), 1);
    EXPECT_EQ(lumora.GetPageCount(), 1) << "no blank page is made for the claim";
    ASSERT_EQ(lumora.LoadFromString(NumberedPdf(2)), 1);
    EXPECT_EQ(lumora.LastLoadWarnings(), kLoadWarningNone);
}

TEST_F(FacadeFiles, LoadFailuresKeepTheSelection)
{
    WriteFile(m_dir / "junk.pdf", "not a PDF at all");
    fs::create_directories(m_dir / "folder.pdf");
    // The catalog cannot reach a page tree in a file without encryption: damaged, not
    // protected, so no password is asked for.
    WriteFile(m_dir / "nopages.pdf",
              TPdfTemplate::Build("%PDF-1.4\n{{obj 1 0}} << /Type /Catalog >> endobj\n{{xref}}"
                                  "trailer\n<< /Size 2 /Root 1 0 R >>\nstartxref\n{{startxref}}\n"
                                  "%%EOF\n"));
    struct Case
    {
        std::string Name;
        int Result;
    } const cases[] = {
        {"missing.pdf", 0}, {"junk.pdf", 0}, {"folder.pdf", 0}, {"nopages.pdf", 0}, {"", 0}};
    for (const Case& c : cases) {
        TLumora lumora;
        TPDFDocument* before = lumora.SelectedDocument();
        const TBytes name = c.Name.empty() ? TBytes() : (m_dir / c.Name).string();
        EXPECT_EQ(lumora.LoadFromFile(name), c.Result) << c.Name;
        EXPECT_EQ(lumora.SelectedDocument(), before) << c.Name;
        EXPECT_EQ(lumora.DocumentCount(), 1) << c.Name;
    }
}

TEST_F(FacadeFiles, EncryptedSourceOpenedWithItsPasswordIsExtractedInTheClear)
{
    if (!HaveQpdf())
        GTEST_SKIP() << "qpdf not installed";
    const fs::path plain = m_dir / "plain.pdf";
    const fs::path locked = m_dir / "locked.pdf";
    WriteFile(plain, NumberedPdf(2));
    struct Case
    {
        const char* Bits; // qpdf key length and options
        const char* Password;
    } const cases[] = {
        {"128 --use-aes=y", "user"},
        {"256", "user"},
        {"256", "owner"},
        {"256 --force-R5", "user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Bits) + " " + c.Password);
        int status = 0;
        RunCommand(std::string("qpdf --allow-weak-crypto --encrypt user owner ") + c.Bits + " -- " +
                       Quote(plain) + " " + Quote(locked),
                   status);
        ASSERT_EQ(status, 0);

        TLumora lumora;
        lumora.SetOpenPassword(c.Password);
        ASSERT_EQ(lumora.LoadFromFile(locked.string()), 1);
        ASSERT_EQ(lumora.ExtractPages(2, 1), 1);
        EXPECT_EQ(PageNumbers(lumora), std::vector<int>{2});
        const fs::path out = m_dir / "out.pdf";
        ASSERT_TRUE(lumora.SaveToFile(out.string()));
        const std::string bytes = ReadFile(out);
        EXPECT_EQ(bytes.find("/Encrypt"), std::string::npos);
        EXPECT_EQ(test::QpdfCheck(out), 0);
    }
}

// Regression: a source whose data stays encrypted was copied into an output written in the
// clear, so every page of the "successful" extract was unreadable.
TEST_F(FacadeFiles, SourceThatStaysEncryptedIsNotExtracted)
{
    if (!HaveQpdf())
        GTEST_SKIP() << "qpdf not installed";
    const fs::path plain = m_dir / "plain.pdf";
    WriteFile(plain, NumberedPdf(2));
    struct Case
    {
        const char* Name;
        const char* Bits;
        const char* OpenPassword; // null: none handed over
    } const cases[] = {
        {"aes-256 with a wrong password", "256", "wrong"},
        {"rc4-128 without a password", "128 --use-aes=n", nullptr},
        {"rc4-128 with a wrong password", "128 --use-aes=n", "wrong"},
    };
    for (const Case& c : cases) {
        const fs::path locked = m_dir / "locked.pdf";
        int status = 0;
        RunCommand(std::string("qpdf --allow-weak-crypto --encrypt user owner ") + c.Bits + " -- " +
                       Quote(plain) + " " + Quote(locked),
                   status);
        ASSERT_EQ(status, 0) << c.Name;
        TLumora lumora;
        if (c.OpenPassword)
            lumora.SetOpenPassword(c.OpenPassword);
        if (lumora.LoadFromFile(locked.string()) != 1)
            continue; // refused at load: nothing to extract from either
        TPDFDocument* source = lumora.SelectedDocument();
        EXPECT_EQ(lumora.ExtractPages(1, 1), 0) << c.Name;
        EXPECT_EQ(lumora.LastError(), kErrNoPageCopied) << c.Name;
        EXPECT_EQ(lumora.SelectedDocument(), source) << c.Name;
        EXPECT_EQ(lumora.DocumentCount(), 2) << c.Name;
    }
}

TEST_F(FacadeFiles, SaveSetsModDateAndFailsWithoutAFolder)
{
    TLumora lumora;
    TPDFDocument* document = lumora.SelectedDocument();
    document->SetInfoText("ModDate", u"D:19990101000000Z");
    const fs::path out = m_dir / "blank.pdf";
    ASSERT_TRUE(lumora.SaveToFile(out.string()));
    EXPECT_NE(InfoText(*document, "ModDate"), u"D:19990101000000Z");
    EXPECT_NE(ReadFile(out).find("%PDF-1.4"), std::string::npos);
    EXPECT_FALSE(lumora.SaveToFile((m_dir / "no" / "such" / "folder.pdf").string()));
    EXPECT_FALSE(lumora.SaveToFile(""));

    document->SetInfoText("ModDate", u"D:19990101000000Z");
    const TBytes bytes = lumora.SaveToString();
    EXPECT_EQ(lumora.LastError(), kErrNone);
    EXPECT_EQ(bytes.find("D:19990101000000Z"), std::string::npos);
    TLumora reread;
    EXPECT_EQ(reread.LoadFromString(bytes), 1);
}

TEST_F(FacadeFiles, RenderPageToFileLeavesNoFileBehind)
{
    TLumora lumora;
    ASSERT_EQ(lumora.LoadFromString(NumberedPdf(3)), 1);
    ASSERT_TRUE(lumora.SelectPage(2));
    const fs::path fresh = m_dir / "page.jpg";
    const fs::path existing = m_dir / "old.jpg";
    WriteFile(existing, "previous image");

    struct Case
    {
        fs::path Path;
        int32_t Page;
        int Result;
    } const cases[] = {
        {fresh, 1, 0},
        {fresh, 0, 0},
        {fresh, 99, 0},
        {existing, 1, 0},
        {m_dir / "no" / "folder.jpg", 1, 2},
        {m_dir.Path(), 1, 2},
    };
    for (const Case& c : cases) {
        // Rendering is not available yet: every render fails, but files are handled soundly.
        EXPECT_EQ(lumora.RenderPageToFile(96, c.Page, c.Path.string(), kFormatJPEG), c.Result)
            << c.Path;
        EXPECT_EQ(lumora.SelectedPage(), 2) << c.Path;
    }
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(ReadFile(existing), "previous image");
    EXPECT_TRUE(fs::is_directory(m_dir.Path()));
}

// ----------------------------------------------------------------------------------------------

TEST(FacadeExtraction, PagesAndRangesDirectAndThroughTheReadBack)
{
    struct Case
    {
        const char* Name;
        int32_t Start;
        int32_t Count;
        const char* Ranges;     // used instead of Start/Count when set
        std::vector<int> Pages; // empty: nothing copied
    } const cases[] = {
        {"middle pages", 2, 2, nullptr, {2, 3}},
        {"start beyond the count copies the last page", 9, 3, nullptr, {5}},
        {"count past the end stops at the last page", 4, 10, nullptr, {4, 5}},
        {"huge count does not overflow", 3, INT32_MAX, nullptr, {3, 4, 5}},
        {"count 0 copies nothing", 3, 0, nullptr, {}},
        {"negative count copies nothing", 3, -2, nullptr, {}},
        {"start 0", 0, 1, nullptr, {}},
        {"ranges sorted and unique", 0, 0, "3-1,5,2,2", {1, 2, 3, 5}},
        {"ranges clipped", 0, 0, "4-20", {4, 5}},
        {"ranges naming nothing", 0, 0, "x, 5-, -5, 9", {}},
    };
    for (const Case& c : cases)
        for (const bool throughText : {false, true}) {
            TLumora lumora;
            lumora.SetCopyThroughText(throughText);
            ASSERT_EQ(lumora.LoadFromString(NumberedPdf(5)), 1);
            TPDFDocument* source = lumora.SelectedDocument();
            ASSERT_TRUE(lumora.SelectPage(4));
            const int result = c.Ranges ? lumora.ExtractPageRanges(c.Ranges)
                                        : lumora.ExtractPages(c.Start, c.Count);
            if (c.Pages.empty()) {
                EXPECT_EQ(result, 0) << c.Name;
                EXPECT_EQ(lumora.LastError(), kErrNoPageCopied) << c.Name;
                EXPECT_EQ(lumora.SelectedDocument(), source) << c.Name;
                EXPECT_EQ(lumora.DocumentCount(), 2) << c.Name;
                continue;
            }
            ASSERT_EQ(result, 1) << c.Name;
            EXPECT_EQ(lumora.LastError(), kErrNone) << c.Name;
            // One new document, selected; an intermediate one is gone.
            EXPECT_EQ(lumora.DocumentCount(), 3) << c.Name;
            EXPECT_NE(lumora.SelectedDocument(), source) << c.Name;
            EXPECT_EQ(lumora.SelectedPage(), 1) << c.Name;
            EXPECT_EQ(PageNumbers(lumora), c.Pages) << c.Name;
            EXPECT_DOUBLE_EQ(lumora.GetPageWidth(), 200) << c.Name;
            // Read back, the result is a freshly loaded document over its own bytes.
            EXPECT_EQ(lumora.SelectedDocument()->SourceBytes().empty(), !throughText) << c.Name;
        }
}

// A document made ahead for the extraction (as the split makes them on another thread) gives
// the same output as the extraction's own; one made for another page count is dropped, and
// either way it serves one extraction only.
TEST(FacadeExtraction, DocumentMadeAheadGivesTheSameOutput)
{
    struct Case
    {
        const char* Name;
        const char* Ranges;
        int32_t TargetCount;
    } const cases[] = {
        {"one page", "2", 1},
        {"pages in order", "2-4", 3},
        {"pages out of order", "5,1,3", 3},
        {"target for more pages", "2-4", 4},
        {"target for fewer pages", "2-4", 2},
        {"ranges naming nothing", "9", 1},
    };
    for (const Case& c : cases) {
        TLumora lumora;
        ASSERT_EQ(lumora.LoadFromString(NumberedPdf(5)), 1);
        TPDFDocument* source = lumora.SelectedDocument();
        const int plain = lumora.ExtractPageRanges(c.Ranges);
        const std::string expected =
            plain == 1 ? WithoutClockTraces(lumora.SaveToString()) : std::string();
        if (plain == 1)
            lumora.RemoveDocument(lumora.SelectedDocument());
        lumora.SelectDocument(source);

        std::unique_ptr<TPDFDocument> target = TLumora::MakeExtractionTarget(c.TargetCount);
        ASSERT_NE(target, nullptr) << c.Name;
        lumora.SetExtractionTarget(std::move(target), c.TargetCount);
        ASSERT_EQ(lumora.ExtractPageRanges(c.Ranges), plain) << c.Name;
        if (plain != 1) {
            EXPECT_EQ(lumora.SelectedDocument(), source) << c.Name;
            EXPECT_EQ(lumora.DocumentCount(), 2) << c.Name;
            continue;
        }
        EXPECT_EQ(lumora.DocumentCount(), 3) << c.Name;
        EXPECT_EQ(lumora.SelectedPage(), 1) << c.Name;
        EXPECT_EQ(WithoutClockTraces(lumora.SaveToString()), expected) << c.Name;
        // The next extraction makes its own document again.
        lumora.SelectDocument(source);
        ASSERT_EQ(lumora.ExtractPageRanges(c.Ranges), 1) << c.Name;
        EXPECT_EQ(WithoutClockTraces(lumora.SaveToString()), expected) << c.Name;
    }
    EXPECT_EQ(TLumora::MakeExtractionTarget(0), nullptr);
}

TEST(FacadeExtraction, EmptyDocumentCopiesNothing)
{
    TLumora lumora;
    ASSERT_EQ(lumora.LoadFromString(TPdfTemplate::Build(
                  "%PDF-1.4\n{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
                  "{{obj 2 0}} << /Type /Pages /Kids [] /Count 0 >> endobj\n{{xref}}trailer\n"
                  "<< /Size 3 /Root 1 0 R >>\nstartxref\n{{startxref}}\n%%EOF\n")),
              1);
    EXPECT_EQ(lumora.GetPageCount(), 0);
    EXPECT_EQ(lumora.ExtractPages(1, 1), 0);
    EXPECT_EQ(lumora.LastError(), kErrNoPageCopied);
    EXPECT_EQ(lumora.DocumentCount(), 2);
}

// ----------------------------------------------------------------------------------------------

std::string Ascii85(std::string_view data)
{
    std::string out;
    for (size_t i = 0; i < data.size(); i += 4) {
        const size_t n = std::min<size_t>(4, data.size() - i);
        uint32_t value = 0;
        for (size_t k = 0; k < 4; ++k)
            value = value << 8 | (k < n ? static_cast<uint8_t>(data[i + k]) : 0u);
        if (n == 4 && value == 0) {
            out += 'z';
            continue;
        }
        char digits[5];
        for (int k = 4; k >= 0; --k, value /= 85)
            digits[k] = static_cast<char>('!' + value % 85);
        out.append(digits, n + 1);
    }
    return out + "~>";
}

TEST(FacadeCompression, ContentStreamsEndWithOneFlateFilter)
{
    const std::string text = "BT /F1 24 Tf 20 100 Td (Page 1) Tj ET\n";
    const std::string flate = FlateEncode(text);
    const std::string a85 = Ascii85(flate);
    struct Case
    {
        const char* Name;
        std::string Stream;
        bool KeepsBytes;
        const char* Dropped; // an entry that must be gone afterwards, or null
    } const cases[] = {
        {"ASCII85 then Flate",
         "<< /Length " + std::to_string(a85.size()) +
             " /Filter [/ASCII85Decode /FlateDecode] /DecodeParms [null null] >>\nstream\n" + a85 +
             "\nendstream",
         false, "/DecodeParms"},
        {"no filter",
         "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "endstream", false,
         nullptr},
        {"single Flate in an array",
         "<< /Length " + std::to_string(flate.size()) + " /Filter [/FlateDecode] >>\nstream\n" +
             flate + "\nendstream",
         true, nullptr},
        {"single Flate",
         "<< /Length " + std::to_string(flate.size()) + " /Filter /FlateDecode >>\nstream\n" +
             flate + "\nendstream",
         true, nullptr},
    };
    for (const Case& c : cases) {
        TLumora lumora;
        ASSERT_EQ(lumora.LoadFromString(NumberedPdf(3, c.Stream)), 1) << c.Name;
        ASSERT_TRUE(lumora.SelectPage(3));
        TPDFDocument* document = lumora.SelectedDocument();
        auto* stream = AsKind<TPDFStream>(document->ResolveObject(6));
        ASSERT_NE(stream, nullptr) << c.Name;
        const TBytes before = stream->RawData();

        EXPECT_EQ(lumora.CompressPageContents(), 1);
        EXPECT_EQ(lumora.SelectedPage(), 3) << c.Name;
        const TPDFObject* filter = stream->Dictionary()->GetValue("Filter");
        ASSERT_NE(filter, nullptr) << c.Name;
        const TBytes serialized = filter->SerializeText();
        EXPECT_TRUE(serialized == "/FlateDecode" || serialized == "[ /FlateDecode ]")
            << c.Name << ": " << serialized;
        EXPECT_EQ(stream->GetDecodedData(), text) << c.Name;
        if (c.KeepsBytes) {
            EXPECT_EQ(stream->RawData(), before) << c.Name;
        }
        // Parameters of the replaced filters would be applied to the new Flate data.
        if (c.Dropped) {
            EXPECT_LT(stream->Dictionary()->IndexOf(c.Dropped + 1), 0) << c.Name;
        }
        // Every page's content, the other pages' plain streams included, is Flate now.
        for (int32_t page = 1; page <= 3; ++page) {
            lumora.SelectPage(page);
            for (TPDFStream* s : document->PageTree().ContentStreams()) {
                const TPDFObject* f = s->Dictionary()->GetValue("Filter");
                EXPECT_TRUE(f && f->SerializeText().find("FlateDecode") != TBytes::npos)
                    << c.Name << " page " << page;
            }
        }
        // What is written reads back with the same page texts.
        TLumora reread;
        ASSERT_EQ(reread.LoadFromString(lumora.SaveToString()), 1) << c.Name;
        EXPECT_EQ(PageNumbers(reread), (std::vector<int>{1, 2, 3})) << c.Name;
    }
}

// ----------------------------------------------------------------------------------------------

// A one-page file whose trailer names an encryption dictionary `encrypt` (no real encryption:
// the probe only reads the dictionary).
std::string FileWithEncrypt(const std::string& encrypt)
{
    return TPdfTemplate::Build(
        "%PDF-1.4\n{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "{{obj 2 0}} << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
        "{{obj 3 0}} << /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >> endobj\n"
        "{{obj 4 0}} " +
        encrypt +
        " endobj\n{{xref}}trailer\n<< /Size 5 /Root 1 0 R /Encrypt 4 0 R /ID [<00112233445566778899"
        "AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>] >>\nstartxref\n{{startxref}}\n%%EOF\n");
}

TEST_F(FacadeFiles, FileInfoListsAndErrors)
{
    const fs::path plain = m_dir / "plain.pdf";
    WriteFile(plain, NumberedPdf(4));
    WriteFile(m_dir / "junk.pdf", "%!PS-Adobe-3.0\nshowpage\n");

    TLumora lumora;
    TLumoraStringList* info = lumora.GetFileInfo(plain.string(), "");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(lumora.LastError(), kErrNone);
    ASSERT_EQ(info->Count(), 32);
    EXPECT_EQ(info->Strings(0), "plain.pdf");
    EXPECT_EQ(info->Strings(1), std::to_string(fs::file_size(plain)));
    EXPECT_EQ(info->Strings(8), "1.4");
    EXPECT_EQ(info->Strings(9), "4");
    EXPECT_EQ(info->Strings(13), "None");
    EXPECT_EQ(info->Strings(14), "No");
    EXPECT_EQ(info->Strings(20), "0"); // not encrypted
    EXPECT_EQ(info->Strings(31), "0"); // no form fields
    EXPECT_EQ(lumora.LastEncryptionKind(), kEncryptionNone);

    // A second list is independent; each is released once.
    TLumoraStringList* again = lumora.GetFileInfo(plain.string(), "anything");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(lumora.ReleaseFileInfo(info), 1);
    EXPECT_EQ(lumora.ReleaseFileInfo(info), 0);
    EXPECT_EQ(lumora.ReleaseFileInfo(nullptr), 0);
    TLumoraStringList foreign;
    EXPECT_EQ(lumora.ReleaseFileInfo(&foreign), 0);
    EXPECT_EQ(again->Strings(9), "4");

    struct Case
    {
        std::string Name;
        int32_t Error;
    } const cases[] = {
        {"missing.pdf", kErrFileRead}, {"junk.pdf", kErrUnreadable}, {"", kErrFileRead}};
    for (const Case& c : cases) {
        const TBytes name = c.Name.empty() ? TBytes() : (m_dir / c.Name).string();
        EXPECT_EQ(lumora.GetFileInfo(name, ""), nullptr) << c.Name;
        EXPECT_EQ(lumora.LastError(), c.Error) << c.Name;
    }
    // A success clears the previous error.
    EXPECT_NE(lumora.GetFileInfo(plain.string(), ""), nullptr);
    EXPECT_EQ(lumora.LastError(), kErrNone);
}

TEST_F(FacadeFiles, FileInfoOfAnUnusableEncryptionRefusesEveryPassword)
{
    const std::string ou = "/O <" + std::string(64, '0') + "> /U <" + std::string(64, '0') + ">";
    const std::string dictionaries[] = {
        "<< /Filter /Standard /V 0 /R 2 /Length 40 /P -4 " + ou + " >>",
        "<< /Filter /Standard /R 2 /Length 40 /P -4 " + ou + " >>",
        "<< /Filter /Standard /V /Two /R 2 /P -4 " + ou + " >>",
        "<< /Filter /FooHandler /V 2 /R 3 /Length 128 /P -4 " + ou + " >>",
    };
    for (const std::string& dictionary : dictionaries) {
        const fs::path path = m_dir / "noversion.pdf";
        WriteFile(path, FileWithEncrypt(dictionary));
        TLumora lumora;
        for (const char* password : {"", "user", "owner", "0000"}) {
            EXPECT_EQ(lumora.GetFileInfo(path.string(), password), nullptr) << dictionary;
            EXPECT_EQ(lumora.LastError(), kErrPassword) << dictionary;
            EXPECT_EQ(lumora.LastEncryptionKind(), kEncryptionUnsupported) << dictionary;
        }
    }
}

TEST_F(FacadeFiles, FileInfoTellsAWrongPasswordFromAnUnsupportedEncryption)
{
    if (!HaveQpdf())
        GTEST_SKIP() << "qpdf not installed";
    const fs::path plain = m_dir / "plain.pdf";
    WriteFile(plain, NumberedPdf(2));
    struct Case
    {
        const char* Name;
        const char* Bits; // qpdf key length
        const char* Password;
        int32_t Error;
        int32_t Kind;
        const char* Role; // item 13 on success
    } const cases[] = {
        {"rc4-128 user", "128 --use-aes=n", "user", kErrNone, kEncryptionSupported, "User"},
        {"rc4-128 owner", "128 --use-aes=n", "owner", kErrNone, kEncryptionSupported, "Owner"},
        {"rc4-128 wrong", "128 --use-aes=n", "nope", kErrPassword, kEncryptionSupported, nullptr},
        {"rc4-40 empty", "40", "", kErrPassword, kEncryptionSupported, nullptr},
        {"aes-128 user", "128 --use-aes=y", "user", kErrNone, kEncryptionSupported, "User"},
        {"aes-256 user", "256", "user", kErrNone, kEncryptionSupported, "User"},
        {"aes-256 owner", "256", "owner", kErrNone, kEncryptionSupported, "Owner"},
        {"aes-256 wrong", "256", "nope", kErrPassword, kEncryptionSupported, nullptr},
        {"aes-256 r5 user", "256 --force-R5", "user", kErrNone, kEncryptionSupported, "User"},
    };
    for (const Case& c : cases) {
        const fs::path locked = m_dir / "locked.pdf";
        int status = 0;
        const std::string out =
            RunCommand(std::string("qpdf --allow-weak-crypto --encrypt user owner ") + c.Bits +
                           " -- " + Quote(plain) + " " + Quote(locked),
                       status);
        ASSERT_EQ(status, 0) << c.Name << ": " << out;
        TLumora lumora;
        TLumoraStringList* info = lumora.GetFileInfo(locked.string(), c.Password);
        EXPECT_EQ(lumora.LastError(), c.Error) << c.Name;
        EXPECT_EQ(lumora.LastEncryptionKind(), c.Kind) << c.Name;
        EXPECT_EQ(info != nullptr, c.Role != nullptr) << c.Name;
        if (info && c.Role) {
            EXPECT_EQ(info->Strings(13), c.Role) << c.Name;
            EXPECT_EQ(info->Strings(9), "2") << c.Name;
        }
    }
}

// ----------------------------------------------------------------------------------------------

TEST(LibraryInit, LatinCharsetIsTheSortedStandardSet)
{
    InitializeLumoraLibrary();
    InitializeLumoraLibrary(); // a second call changes nothing
    const TLumoraCaseSensitiveStringList& names = StandardLatinGlyphNames();
    ASSERT_EQ(names.Count(), 229);
    EXPECT_EQ(LatinCharset().size(), kLatinCharsetSize);
    for (int i = 1; i < names.Count(); ++i)
        EXPECT_LT(names.Compare(names.Strings(i - 1), names.Strings(i)), 0) << names.Strings(i);
    for (int i = 1; i < static_cast<int>(LatinCharset().size()); ++i)
        EXPECT_LT(LatinCharset()[size_t(i - 1)].Name, LatinCharset()[size_t(i)].Name);

    constexpr int kNone = -1;
    struct Case
    {
        const char* Name;
        char16_t Unicode;
        int Std, Mac, Win, Pdf;
    } const cases[] = {
        {"Euro", 0x20AC, kNone, kNone, 0200, 0240},
        {"Lslash", 0x0141, 0350, kNone, kNone, 0225},
        {"OE", 0x0152, 0352, 0316, 0214, 0226},
        {"space", 0x0020, 0040, 0040, 0040, 0040},
        {"quotesingle", 0x0027, 0251, 0047, 0047, 0047},
        {"quoteright", 0x2019, 0047, 0325, 0222, 0220},
        {"grave", 0x0060, 0301, 0140, 0140, 0140},
        {"dotlessi", 0x0131, 0365, 0365, kNone, 0232},
        {"breve", 0x02D8, 0306, 0371, kNone, 0030},
        {"minus", 0x2212, kNone, kNone, kNone, 0212},
        {"brokenbar", 0x00A6, kNone, kNone, 0246, 0246},
        {"Ydieresis", 0x0178, kNone, 0331, 0237, 0230},
        {"zero", 0x0030, 0060, 0060, 0060, 0060},
    };
    for (const Case& c : cases) {
        const TLatinGlyph* glyph = LatinCharsetLookup(c.Name);
        ASSERT_NE(glyph, nullptr) << c.Name;
        EXPECT_EQ(glyph->Unicode, c.Unicode) << c.Name;
        EXPECT_EQ(glyph->Code(TLatinEncoding::Standard), c.Std) << c.Name;
        EXPECT_EQ(glyph->Code(TLatinEncoding::MacRoman), c.Mac) << c.Name;
        EXPECT_EQ(glyph->Code(TLatinEncoding::WinAnsi), c.Win) << c.Name;
        EXPECT_EQ(glyph->Code(TLatinEncoding::PDFDoc), c.Pdf) << c.Name;
        const int index = names.IndexOf(c.Name);
        ASSERT_GE(index, 0) << c.Name;
        EXPECT_EQ(names.Objects(index), glyph) << c.Name;
    }
    // Case matters, and the Mac character set's symbols are not Latin text.
    for (const char* name : {"euro", "Oe", "apple", "notequal", "Delta", "nbspace", "", ".notdef"})
        EXPECT_EQ(LatinCharsetLookup(name), nullptr) << name;
    EXPECT_LT(names.IndexOf("euro"), 0);
}

// Crypt filters per kind: strings in the clear and streams under AES-128 (password "Hello"),
// and a file whose only encrypted data are its attachments, which opens without a password.
TEST(FacadeCryptFilters, MixedAndAttachmentOnlyFiltersOpen)
{
    const fs::path corpus = LUMORA_CORPUS_DIR;
    const fs::path mixed = corpus / "enc-aes-128-rc4-mixed-lab.pdf";
    const fs::path attachments = corpus / "enc-aes-256-r6-attachments-only-objstm.pdf";
    if (!fs::exists(mixed) || !fs::exists(attachments))
        GTEST_SKIP() << "no corpus at " << corpus;
    {
        TLumora lumora;
        TLumoraStringList* info = lumora.GetFileInfo(mixed.string(), "Hello");
        ASSERT_NE(info, nullptr) << lumora.LastError();
        lumora.ReleaseFileInfo(info);
        EXPECT_EQ(lumora.GetFileInfo(mixed.string(), "wrong"), nullptr);
        EXPECT_EQ(lumora.LastEncryptionKind(), kEncryptionSupported);
        lumora.SetOpenPassword("Hello");
        ASSERT_EQ(lumora.LoadFromFile(mixed.string()), 1);
        EXPECT_EQ(lumora.ExtractPages(1, 1), 1) << lumora.LastError();
    }
    {
        TLumora lumora;
        TLumoraStringList* info = lumora.GetFileInfo(attachments.string(), "");
        ASSERT_NE(info, nullptr) << lumora.LastError();
        EXPECT_EQ(info->Strings(9), "30");
        lumora.ReleaseFileInfo(info);
        ASSERT_EQ(lumora.LoadFromFile(attachments.string()), 1);
        EXPECT_EQ(lumora.GetPageCount(), 30);
        EXPECT_EQ(lumora.ExtractPages(2, 1), 1) << lumora.LastError();
    }
}

TEST(FacadeCryptFilters, UnsupportedEncryptionIsDescribed)
{
    const std::string pdf = TPdfTemplate::Build(
        "%PDF-1.4\n{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "{{obj 2 0}} << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
        "{{obj 3 0}} << /Type /Page /Parent 2 0 R >> endobj\n"
        "{{obj 4 0}} << /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5 /V 4 /R 4 >> endobj\n"
        "{{xref}}trailer\n<< /Size 5 /Root 1 0 R /Encrypt 4 0 R /ID [<01> <01>] >>\n"
        "startxref\n{{startxref}}\n%%EOF\n");
    TTempDir dir;
    WriteFile(dir / "pubsec.pdf", pdf);
    TLumora lumora;
    EXPECT_EQ(lumora.GetFileInfo((dir / "pubsec.pdf").string(), ""), nullptr);
    EXPECT_EQ(lumora.LastEncryptionKind(), kEncryptionUnsupported);
    EXPECT_EQ(lumora.LastEncryptionText(),
              "security handler /Adobe.PubSec (adbe.pkcs7.s5), V 4, R 4");
}

} // namespace
} // namespace lumora
