/*
 * Tests the reader and probe that report facts about a PDF (name, size, author, title, version,
 * page count, encryption, security codes and form fields) while reading only small parts of it.
 * Files are built in memory from TPdfTemplate text, whose placeholders mark objects,
 * cross-reference data, stream lengths and offsets to fill in. Each file is read through Probe,
 * which runs ProbeSource over a memory source, or through TMemoryProbe, which keeps bytes, source
 * and TSmartPDFReader together so that a TSmartPDFInfo can be built on the reader. Groups cover
 * plain and damaged files, caching and read limits, hostile claims, encryption dictionaries, files
 * rewritten by qpdf when it is installed, files on disk, and an optional corpus checked against
 * its manifest.
 */
#include "LumoraExtra.h"
#include "LumoraFlate.h"
#include "LumoraSmartAccess.h"
#include "PdfTemplate.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace lumora;
using lumora::test::TPdfTemplate;
using lumora::test::TPdfTemplateOptions;
namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------------------------
// Helpers

TSmartProbeResult Probe(const std::string& pdf, std::string_view password = "")
{
    TSmartMemorySource source(pdf);
    // The path given here only supplies the name item, and the first test expects its last part,
    // file.pdf.
    return ProbeSource(source, "folder/file.pdf", password);
}

std::vector<std::string> Items(const TSmartProbeResult& result)
{
    // Copies the probe's string list into a vector, so a whole result can be compared with one
    // EXPECT_EQ and single items can be indexed with the constants below.
    std::vector<std::string> items;
    for (int i = 0; i < result.Items.Count(); ++i)
        items.push_back(result.Items.Strings(i));
    return items;
}

// Item positions of the information list.
enum : int
{
    kItemName = 0,
    kItemSize = 1,
    kItemAuthor = 2,
    kItemTitle = 3,
    // Items 4 to 7 and 10 to 12 have no constant; ReadsTheFactsOfAPlainFile checks them through
    // the full expected list.
    kItemVersion = 8,
    kItemPages = 9,
    kItemOwner = 13,
    kItemUsageRights = 14,
    kItemUsageRightsName = 15,
    // Security codes 0 to 10 fill items 20 to 30, so code i is at kItemFirstCode + i, and the
    // field count at 31 is the last of the 32 items.
    kItemFirstCode = 20,
    kItemFields = 31,
};

// A reader over bytes in memory, with the source kept alive beside it.
struct TMemoryProbe
{
    // Members are built in declaration order, so Bytes is filled before Source is made from it,
    // and Source exists before Reader. Reordering the fields would hand unset objects to the
    // constructors.
    explicit TMemoryProbe(std::string pdf) : Bytes(std::move(pdf)), Source(Bytes), Reader(Source) {}
    std::string Bytes;
    TSmartMemorySource Source;
    TSmartPDFReader Reader;
};

// Makes a fresh directory under the system temporary path and removes it, with its contents, when
// the object goes away. Path stays empty if creation failed, and then nothing is removed.
class TTempDir
{
  public:
    TTempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "lumora-probe-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place, which needs the writable buffer that
        // data() gives.
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TTempDir()
    {
        // The error_code overload of remove_all does not throw, so a failed cleanup cannot throw
        // out of the destructor.
        std::error_code ignored;
        if (!m_path.empty())
            fs::remove_all(m_path, ignored);
    }
    const fs::path& Path() const { return m_path; }

  private:
    fs::path m_path;
};

bool HaveQpdf()
{
    // qpdf counts as present only when the shell runs qpdf --version with exit status 0, with its
    // output discarded.
    return std::system("qpdf --version >/dev/null 2>&1") == 0;
}

std::string Quote(const fs::path& path)
{
    // Single quotes keep a path with blanks as one shell word for the qpdf commands.
    return "'" + path.string() + "'";
}

// Exit status of a shell command (its output discarded).
int RunShell(const std::string& command)
{
    const int raw = std::system((command + " >/dev/null 2>&1").c_str());
    // std::system returns a wait status rather than an exit code. A command that did not exit
    // normally, for example one killed by a signal, gives -1.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string ReadFile(const fs::path& path)
{
    // Binary mode keeps CR bytes and every other byte as they are in the PDF.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the next line reads it.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Three pages, an Info dictionary with a PDFDocEncoding and a UTF-16 text, and one form field.
const char* const kThreePages =
    "%PDF-1.5\n"
    "{{obj 1 0}}\n<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] >> >>\nendobj\n"
    "{{obj 2 0}}\n<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>\nendobj\n"
    "{{obj 3 0}}\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>\nendobj\n"
    "{{obj 4 0}}\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>\nendobj\n"
    "{{obj 5 0}}\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>\nendobj\n"
    "{{obj 6 0}}\n<< /FT /Tx /T (field) >>\nendobj\n"
    "{{obj 7 0}}\n<< /Title (Probe Title) /Author <FEFF00C400DF> "
    "/CreationDate (D:20240102030405Z) /Producer (Hand) >>\nendobj\n"
    "{{xref}}trailer\n<< /Size {{size}} /Root 1 0 R /Info 7 0 R >>\n"
    "startxref\n{{startxref}}\n%%EOF\n";

// Expected UTF-8 form of the Author, which kThreePages writes as a UTF-16 hex string behind a FEFF
// mark; the probe reports texts as UTF-8.
const std::string kAuthorUtf8 = "\xC3\x84\xC3\x9F";

// A file whose only page tree says it has `count` pages, with `extra` objects after it.
// The pages are direct dictionaries in the root's /Kids, so the fixture has no other objects.
std::string CountedPages(int count, const std::string& trailerExtra = "",
                         const std::string& header = "%PDF-1.4\n")
{
    // Each page is a direct dictionary inside /Kids, so the number of kids matches /Count until a
    // test edits one of them.
    std::string kids;
    for (int i = 1; i <= count; ++i)
        kids += "<< /Type /Page >> ";
    // trailerExtra is placed inside the trailer just after /Root, which is how tests add /Info or
    // /Encrypt. header replaces the %PDF line, which allows the PostScript wrapper case.
    return TPdfTemplate::Build(header +
                               "{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
                               "{{obj 2 0}} << /Type /Pages /Kids [" +
                               kids + "] /Count " + std::to_string(count) + " >> endobj\n" +
                               "{{xref}}trailer\n<< /Size {{size}} /Root 1 0 R " + trailerExtra +
                               ">>\nstartxref\n{{startxref}}\n%%EOF\n");
}

// An object stream object holding `objects`, uncompressed.
std::string ObjectStreamObject(int number, const std::vector<std::pair<int, std::string>>& objects)
{
    int first = 0;
    const std::string body = TPdfTemplate::ObjectStreamBody(objects, first);
    // /N is the number of pairs given, /First is the value ObjectStreamBody returns in first, and
    // the body is stored uncompressed.
    return "{{obj " + std::to_string(number) + " 0}}\n<< /Type /ObjStm /N " +
           std::to_string(objects.size()) + " /First " + std::to_string(first) +
           " /Length {{streamlen}} >>\nstream\n" + body + "\nendstream\nendobj\n";
}

// ---------------------------------------------------------------------------------------------
// Hand-written files

TEST(SmartProbe, ReadsTheFactsOfAPlainFile)
{
    const std::string pdf = TPdfTemplate::Build(kThreePages);
    const TSmartProbeResult result = Probe(pdf, "");
    ASSERT_TRUE(result.Ok());
    EXPECT_EQ(result.Encryption, TSmartEncryption::None);
    // Expected items in order. Empty strings are facts the file does not hold, and the name is the
    // last part of the path Probe passes.
    const std::vector<std::string> expected = {
        "file.pdf", std::to_string(pdf.size()), kAuthorUtf8, "Probe Title", "", "", "", "Hand",
        "1.5", "3", "D:20240102030405Z", "", "", "None", "No", "", "", "", "", "",
        // Security codes 0 to 10 of a file that is not encrypted.
        "0", "2", "2", "4", "6", "6", "6", "6", "6", "6", "11",
        // Form fields.
        "1"};
    EXPECT_EQ(Items(result), expected);
}

TEST(SmartProbe, AnyPasswordOpensAFileThatIsNotEncrypted)
{
    const TSmartProbeResult result = Probe(TPdfTemplate::Build(kThreePages), "whatever");
    ASSERT_TRUE(result.Ok());
    // An unencrypted file opens with any password, and its owner item reads None rather than
    // naming a password.
    EXPECT_EQ(Items(result)[kItemOwner], "None");
}

TEST(SmartProbe, EntryLineEndsReadTheSame)
{
    // Builds the same file with the three allowed spellings of a cross-reference entry's line end.
    // Every entry must still have type 'n', with Field2 equal to the byte offset of its 'n 0 obj'
    // header, and the pages and title must still read.
    for (const char* eol : {" \n", "\r\n", "\n"}) {
        SCOPED_TRACE(testing::PrintToString(eol));
        TPdfTemplateOptions options;
        options.XRefEol = eol;
        TMemoryProbe probe(TPdfTemplate::Build(kThreePages, options));
        ASSERT_EQ(probe.Reader.Status(), TSmartPDFReader::kUsable);
        for (int n = 1; n <= 7; ++n) {
            const TSmartXRefEntry* entry = probe.Reader.Entry(n);
            ASSERT_NE(entry, nullptr) << n;
            EXPECT_EQ(entry->Type, 'n');
            EXPECT_EQ(entry->Field2,
                      static_cast<int64_t>(probe.Bytes.find(std::to_string(n) + " 0 obj")));
        }
        TSmartPDFInfo info(probe.Reader, "");
        EXPECT_EQ(info.PageCount(), 3);
        EXPECT_EQ(TextToUtf8(info.InfoText("Title")), "Probe Title");
    }
}

TEST(SmartProbe, UnreadableFilesReport409)
{
    const std::string good = CountedPages(2);
    struct Case
    {
        const char* Name;
        std::string Bytes;
        TSmartPDFReader::TStatus Status;
    };
    // The no-header row drops the nine bytes of the '%PDF-1.4' line plus its line end and puts
    // plain text in their place.
    const Case cases[] = {
        {"empty", "", TSmartPDFReader::kNoHeader},
        {"no header", "hello " + good.substr(9), TSmartPDFReader::kNoHeader},
        {"a header and nothing else", "%PDF-1.4\n%%EOF\n", TSmartPDFReader::kNoCrossReference},
        {"no object anywhere", "%PDF-1.4\nxref\n0 1\n0000000000 65535 f \ntrailer\n<< >>\n",
         TSmartPDFReader::kNoCrossReference},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemoryProbe probe(c.Bytes);
        EXPECT_EQ(probe.Reader.Status(), c.Status);
        // The probe maps both the missing header and the missing cross-reference to
        // kSmartProbeUnreadable; only the reader's Status tells the two apart.
        EXPECT_EQ(Probe(c.Bytes).Error, kSmartProbeUnreadable);
    }
}

// Four ways of breaking the path to the cross-reference table. In each one the reader must rebuild
// the table by scanning objects, say so through Repaired, and still report two pages and no
// encryption.
TEST(SmartProbe, BrokenCrossReferenceIsRebuiltFromTheObjects)
{
    const std::string good = CountedPages(2);
    std::string noStartXRef = good;
    // Misspelling the keyword keeps the file length, so every offset in the table stays right.
    noStartXRef.replace(noStartXRef.rfind("startxref"), 9, "startxrex");
    std::string wrongOffset = good;
    // Adding 10 skips the ten bytes of 'startxref' and its line end to reach the offset digits,
    // which are replaced by 3, an offset inside the header line.
    const size_t at = wrongOffset.rfind("startxref\n") + 10;
    wrongOffset.replace(at, wrongOffset.find('\n', at) - at, "3");
    struct Case
    {
        const char* Name;
        std::string Bytes;
    };
    // The last row cuts at the first 'xref', dropping the table, the trailer and startxref
    // together.
    const Case cases[] = {
        {"no startxref", noStartXRef},
        {"startxref into the header", wrongOffset},
        {"no %%EOF", good.substr(0, good.rfind("%%EOF"))},
        {"no cross-reference at all", good.substr(0, good.find("xref"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemoryProbe probe(c.Bytes);
        EXPECT_EQ(probe.Reader.Status(), TSmartPDFReader::kUsable);
        EXPECT_TRUE(probe.Reader.Repaired());
        const TSmartProbeResult result = Probe(c.Bytes);
        ASSERT_TRUE(result.Ok()) << result.Error;
        EXPECT_EQ(result.Items.Strings(kItemPages), "2");
        EXPECT_EQ(result.Items.Strings(kItemOwner), "None");
    }
    TMemoryProbe sound(good);
    // The intact file must not be flagged, so Repaired is only true after a real rebuild.
    EXPECT_FALSE(sound.Reader.Repaired());
}

// Ends and startxref values that are slightly off. The section must still be found without failing
// the status, and all four pages must be counted.
TEST(SmartProbe, FindsTheSectionDespiteSloppyEnds)
{
    const std::string good = CountedPages(4);
    std::string shifted = good;
    const size_t at = shifted.rfind("startxref\n") + 10;
    const long offset = TPdfTemplate::LastStartXRef(good);
    // Pointing into the line end before "xref".
    shifted.replace(at, shifted.find('\n', at) - at, std::to_string(offset - 1));
    struct Case
    {
        const char* Name;
        std::string Bytes;
    };
    // Removing one byte drops the final line end, and removing two leaves '%%EO'; the PostScript
    // row changes only the header line.
    const Case cases[] = {
        {"line end after %%EOF", good},
        {"%%EOF without line end", good.substr(0, good.size() - 1)},
        {"cut-off marker %%EO", good.substr(0, good.size() - 2)},
        {"garbage after %%EOF", good + std::string(3000, 'x')},
        {"startxref one byte early", shifted},
        {"PostScript wrapper", CountedPages(4, "", "%!PS-Adobe-3.0 PDF-1.3\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemoryProbe probe(c.Bytes);
        ASSERT_EQ(probe.Reader.Status(), TSmartPDFReader::kUsable);
        TSmartPDFInfo info(probe.Reader, "");
        EXPECT_EQ(info.PageCount(), 4);
    }
}

TEST(SmartProbe, NewestSectionWins)
{
    // The base trailer's /Info names object 3, which the base never defines, so a title can come
    // only from the update's object 4.
    const std::string base = CountedPages(2, "/Info 3 0 R ");
    // Object 2 changes, object 4 is added; the update's trailer is the main one.
    const std::string updated = TPdfTemplate::Append(
        base, "{{obj 2 0}} << /Type /Pages /Kids [<< /Type /Page >> << /Type /Page >> << /Type "
              "/Page >> << /Type /Page >> << /Type /Page >> ] /Count 5 >> endobj\n"
              "{{obj 4 0}} << /Title (New) >> endobj\n"
              "{{xref}}trailer\n<< /Size 5 /Root 1 0 R /Info 4 0 R /Prev " +
                  std::to_string(TPdfTemplate::LastStartXRef(base)) +
                  " >>\nstartxref\n{{startxref}}\n%%EOF\n");
    // The update's section starts with a /Prev pointing at the base section, so the reader keeps
    // both trailers. Values from the update, five pages and the title New, must win over the
    // base's two pages.
    TMemoryProbe probe(updated);
    ASSERT_EQ(probe.Reader.Trailers().size(), 2u);
    TSmartPDFInfo info(probe.Reader, "");
    EXPECT_EQ(info.PageCount(), 5);
    EXPECT_EQ(TextToUtf8(info.InfoText("Title")), "New");
}

TEST(SmartProbe, FreedObjectReadsAsNull)
{
    const std::string base = TPdfTemplate::Build(kThreePages);
    // The update frees the Info object; its free entry's "offset" is the next free number.
    const std::string updated =
        base +
        "xref\n7 1\n0000000000 00001 f \ntrailer\n<< /Size 8 /Root 1 0 R /Info 7 0 R "
        "/Prev " +
        std::to_string(TPdfTemplate::LastStartXRef(base)) + " >>\nstartxref\n" +
        std::to_string(base.size()) + "\n%%EOF\n";
    TMemoryProbe probe(updated);
    ASSERT_EQ(probe.Reader.Status(), TSmartPDFReader::kUsable);
    // The newest section marks 7 as free, so ReadObject gives nullptr and the title reads empty,
    // even though the older section still lists 7 as in use.
    EXPECT_EQ(probe.Reader.ReadObject(7), nullptr);
    TSmartPDFInfo info(probe.Reader, "");
    EXPECT_EQ(info.PageCount(), 3);
    EXPECT_TRUE(info.InfoText("Title").empty());
}

// The table puts an in-use line with offset 0 and the free line in front of the real entries,
// which would place objects 1 and 2 at numbers 2 and 3. The reader must shift them back, so
// Entry(1) lands on '1 0 obj' and the claimed fourth entry, 3, does not exist.
TEST(SmartProbe, ShiftedTableIsRenumbered)
{
    const std::string pdf =
        TPdfTemplate::Build("%PDF-1.4\n"
                            "{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
                            "{{obj 2 0}} << /Type /Pages /Kids [<< /Type /Page >> << /Type /Page "
                            ">> << /Type /Page >> << /Type /Page >> << /Type /Page >> << /Type "
                            "/Page >> << /Type /Page >> ] /Count 7 >> endobj\n"
                            "{{mark x}}xref\n0 4\n0000000000 00000 n \n0000000000 65535 f \n"
                            "{{entry 1}}{{entry 2}}trailer\n<< /Size 3 /Root 1 0 R >>\n"
                            "startxref\n{{at x}}\n%%EOF\n");
    TMemoryProbe probe(pdf);
    ASSERT_EQ(probe.Reader.Status(), TSmartPDFReader::kUsable);
    ASSERT_NE(probe.Reader.Entry(1), nullptr);
    EXPECT_EQ(probe.Reader.Entry(1)->Field2, static_cast<int64_t>(pdf.find("1 0 obj")));
    EXPECT_EQ(probe.Reader.Entry(3), nullptr);
    TSmartPDFInfo info(probe.Reader, "");
    EXPECT_EQ(info.PageCount(), 7);
}

// Objects 1 to 3 live only in uncompressed object stream 5 and are listed by the cross-reference
// stream 6. Entries of type 'c' must be followed into the stream to reach the nine pages and the
// title.
TEST(SmartProbe, ObjectStreamsAndCrossReferenceStreams)
{
    const std::string pdf = TPdfTemplate::Build(
        "%PDF-1.5\n" +
        ObjectStreamObject(
            5, {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                {2, "<< /Type /Pages /Kids [<< /Type /Page >> << /Type /Page >> << /Type /Page >> "
                    "<< /Type /Page >> << /Type /Page >> << /Type /Page >> << /Type /Page >> << "
                    "/Type /Page >> << /Type /Page >> ] /Count 9 >>"},
                {3, "<< /Title (Packed) >>"}}) +
        "{{compressed 1 5 0}}{{compressed 2 5 1}}{{compressed 3 5 2}}"
        "{{obj 6 0}}\n<< /Type /XRef /Size {{size}} /W [1 4 2] /Root 1 0 R /Info 3 0 R "
        "/Length {{streamlen}} >>\nstream\n{{xrefdata}}\nendstream\nendobj\n"
        "startxref\n{{startxref}}\n%%EOF\n");
    TMemoryProbe probe(pdf);
    ASSERT_EQ(probe.Reader.Status(), TSmartPDFReader::kUsable);
    EXPECT_TRUE(probe.Reader.HasXRefStream());
    ASSERT_NE(probe.Reader.Entry(2), nullptr);
    EXPECT_EQ(probe.Reader.Entry(2)->Type, 'c');
    TSmartPDFInfo info(probe.Reader, "");
    EXPECT_EQ(info.PageCount(), 9);
    EXPECT_EQ(TextToUtf8(info.InfoText("Title")), "Packed");
}

TEST(SmartProbe, EightByteOffsetsInCrossReferenceStreams)
{
    // /W [1 8 2], as writers of large files make them.
    auto entry = [](int type, uint64_t field2, int field3) {
        // The type byte comes first, then field2 as eight big-endian bytes, then field3 as two,
        // matching /W [1 8 2].
        std::string out(1, static_cast<char>(type));
        for (int i = 7; i >= 0; --i)
            out += static_cast<char>((field2 >> (8 * i)) & 0xFF);
        out += static_cast<char>((field3 >> 8) & 0xFF);
        out += static_cast<char>(field3 & 0xFF);
        return out;
    };
    const std::string head = "%PDF-1.5\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n";
    const std::string pages = "2 0 obj << /Type /Pages /Kids [<< /Type /Page >> << /Type /Page >> "
                              "<< /Type /Page >> << /Type /Page >> << /Type /Page >> << /Type "
                              "/Page >> << /Type /Page >> << /Type /Page >> ] /Count 8 >> endobj\n";
    // Entry 0 is the free head. Entry 1 points past the header line at '1 0 obj', entry 2 at the
    // start of pages, and entry 3 at the XRef stream itself.
    const std::string data = entry(0, 0, 65535) + entry(1, head.find("1 0 obj"), 0) +
                             entry(1, head.size(), 0) + entry(1, head.size() + pages.size(), 0);
    const std::string xref = "3 0 obj\n<< /Type /XRef /Size 4 /W [1 8 2] /Root 1 0 R /Length " +
                             std::to_string(data.size()) + " >>\nstream\n" + data +
                             "\nendstream\nendobj\n";
    // The startxref value is the offset of object 3, which starts right after head and pages.
    const std::string pdf = head + pages + xref + "startxref\n" +
                            std::to_string(head.size() + pages.size()) + "\n%%EOF\n";
    TMemoryProbe probe(pdf);
    ASSERT_EQ(probe.Reader.Status(), TSmartPDFReader::kUsable);
    TSmartPDFInfo info(probe.Reader, "");
    EXPECT_EQ(info.PageCount(), 8);
}

TEST(SmartProbe, LongCrossReferenceStreamDictionaryStillReads)
{
    // Beyond the first window the dictionary is read again with a larger one.
    const std::string pad(3000, 'p');
    // /Pad exists only to make the dictionary long; nothing reads its value.
    const std::string pdf = TPdfTemplate::Build(
        "%PDF-1.5\n"
        "{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "{{obj 2 0}} << /Type /Pages /Kids [<< /Type /Page >> << /Type /Page >> << /Type /Page >> "
        "<< /Type /Page >> << /Type /Page >> << /Type /Page >> ] /Count 6 >> endobj\n"
        "{{obj 3 0}}\n<< /Type /XRef /Size {{size}} /W [1 4 2] /Pad (" +
        pad +
        ") /Root 1 0 R /Length {{streamlen}} >>\nstream\n{{xrefdata}}\n"
        "endstream\nendobj\nstartxref\n{{startxref}}\n%%EOF\n");
    TMemoryProbe probe(pdf);
    ASSERT_EQ(probe.Reader.Status(), TSmartPDFReader::kUsable);
    TSmartPDFInfo info(probe.Reader, "");
    EXPECT_EQ(info.PageCount(), 6);
}

TEST(SmartProbe, HybridCatalogListedOnlyInTheStreamIsFoundByTheScan)
{
    // The table lists objects 2, 5 and 6; the catalog (1) lives in object stream 5 and only
    // the /XRefStm stream names it. The probe does not follow /XRefStm, but a chain that
    // leads to no page tree in a file without encryption is repaired by the scan.
    const std::string entryData("\x02\x00\x00\x00\x05\x00\x00", 7);
    const std::string pdf = TPdfTemplate::Build(
        "%PDF-1.5\n"
        "{{obj 2 0}} << /Type /Pages /Kids [<< /Type /Page >> << /Type /Page >> ] /Count 2 >> "
        "endobj\n" +
        ObjectStreamObject(5, {{1, "<< /Type /Catalog /Pages 2 0 R >>"}}) +
        "{{obj 6 0}}\n<< /Type /XRef /Size 7 /W [1 4 2] /Index [1 1] /Length 7 >>\nstream\n" +
        entryData +
        "\nendstream\nendobj\n"
        "{{mark x}}xref\n0 1\n0000000000 65535 f \n2 1\n{{entry 2}}5 2\n{{entry 5}}{{entry 6}}"
        "trailer\n<< /Size 7 /Root 1 0 R /XRefStm {{offset 6}} >>\nstartxref\n{{at x}}\n%%EOF\n");
    TMemoryProbe probe(pdf);
    ASSERT_EQ(probe.Reader.Status(), TSmartPDFReader::kUsable);
    // The classic table has no entry for 1, so the trailer's root at first names nothing the
    // reader can find.
    EXPECT_EQ(probe.Reader.Entry(1), nullptr);
    EXPECT_FALSE(probe.Reader.Repaired());
    TSmartPDFInfo info(probe.Reader, "");
    // Repair is deferred. The reader is not repaired after opening, only once TSmartPDFInfo fails
    // to reach a page tree, and the rebuilt table then gives the catalog and two pages.
    EXPECT_TRUE(probe.Reader.Repaired());
    ASSERT_NE(info.Catalog(), nullptr);
    EXPECT_EQ(info.PageCount(), 2);
    const TSmartProbeResult result = Probe(pdf);
    ASSERT_TRUE(result.Ok());
    EXPECT_EQ(result.Items.Strings(kItemPages), "2");
}

// Usage rights come from /Perms /UR3 in the catalog, and the name item comes from that signature
// dictionary's /Name. The three field references count even though objects 6 to 8 do not exist,
// and /Fields may itself be a reference.
TEST(SmartProbe, UsageRightsAndFormFields)
{
    const std::string pdf = TPdfTemplate::Build(
        "%PDF-1.6\n"
        "{{obj 1 0}} << /Type /Catalog /Pages 2 0 R /Perms << /UR3 3 0 R >> "
        "/AcroForm 4 0 R >> endobj\n"
        "{{obj 2 0}} << /Type /Pages /Kids [<< /Type /Page >> ] /Count 1 >> endobj\n"
        "{{obj 3 0}} << /Type /Sig /Name (ARE Acrobat Product v8.0 P23 0002337) >> endobj\n"
        "{{obj 4 0}} << /Fields 5 0 R >> endobj\n"
        "{{obj 5 0}} [6 0 R 7 0 R 8 0 R] endobj\n"
        "{{xref}}trailer\n<< /Size {{size}} /Root 1 0 R >>\nstartxref\n{{startxref}}\n%%EOF\n");
    const std::vector<std::string> items = Items(Probe(pdf));
    ASSERT_EQ(items.size(), 32u);
    EXPECT_EQ(items[kItemUsageRights], "Yes");
    EXPECT_EQ(items[kItemUsageRightsName], "ARE Acrobat Product v8.0 P23 0002337");
    EXPECT_EQ(items[kItemFields], "3");
}

TEST(SmartProbe, PageCountNeedsAPagesDictionary)
{
    struct Case
    {
        const char* Name;
        const char* Pages;
        int Expected;
    };
    // Only a dictionary with /Type /Pages counts, and /Count never sets the result. With empty or
    // missing /Kids the count is 0 whatever /Count claims, and a page dictionary with a /Count of
    // 4 gives 0 as well.
    const Case cases[] = {
        // The pages are counted by walking /Kids; /Count is only a claim.
        {"count by reference", "<< /Type /Pages /Kids [] /Count 3 0 R >>", 0},
        {"count lies", "<< /Type /Pages /Kids [<< /Type /Page >>] /Count 9 >>", 1},
        {"negative count", "<< /Type /Pages /Kids [<< /Type /Page >>] /Count -7 >>", 1},
        {"no type",
         "<< /Kids [<< /Type /Page >> << /Type /Page >> << /Type /Page >> << /Type /Page >> ] "
         "/Count 4 >>",
         0},
        {"wrong type", "<< /Type /Page /Count 4 >>", 0},
        {"not a dictionary", "[1 2 3]", 0},
        {"count not a number", "<< /Type /Pages /Count (4) >>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Object 3 holds 11 so that the /Count 3 0 R row resolves to a number, which must still be
        // ignored.
        TMemoryProbe probe(TPdfTemplate::Build(
            std::string("%PDF-1.4\n{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
                        "{{obj 2 0}} ") +
            c.Pages +
            " endobj\n{{obj 3 0}} 11 endobj\n"
            "{{xref}}trailer\n<< /Size {{size}} /Root 1 0 R >>\nstartxref\n{{startxref}}\n"
            "%%EOF\n"));
        TSmartPDFInfo info(probe.Reader, "");
        EXPECT_EQ(info.PageCount(), c.Expected);
    }
}

TEST(SmartProbe, StreamValuesAndLengthReferences)
{
    // A Title stored as a stream whose /Length is another object; a stream with a short
    // /Length is mended up to "endstream".
    const std::string pdf = TPdfTemplate::Build(
        "%PDF-1.4\n"
        "{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "{{obj 2 0}} << /Type /Pages /Kids [<< /Type /Page >> ] /Count 1 >> endobj\n"
        "{{obj 3 0}} << /Title 4 0 R /Subject 6 0 R >> endobj\n"
        "{{obj 4 0}}\n<< /Length 5 0 R >>\nstream\nStream title\nendstream\nendobj\n"
        "{{obj 5 0}} 12 endobj\n"
        "{{obj 6 0}}\n<< /Length 3 >>\nstream\nLonger than three\nendstream\nendobj\n"
        "{{xref}}trailer\n<< /Size {{size}} /Root 1 0 R /Info 3 0 R >>\n"
        "startxref\n{{startxref}}\n%%EOF\n");
    TMemoryProbe probe(pdf);
    TSmartPDFInfo info(probe.Reader, "");
    // Object 5 supplies the length 12, exactly the bytes of 'Stream title', so no line end is
    // taken in.
    EXPECT_EQ(TextToUtf8(info.InfoText("Title")), "Stream title");
    // The mended length runs up to "endstream", the line end before it included.
    EXPECT_EQ(TextToUtf8(info.InfoText("Subject")), "Longer than three\n");
}

// ---------------------------------------------------------------------------------------------
// Caches and reads

TEST(SmartProbe, ObjectCacheDropsTheOldestAfterOneHundred)
{
    // Objects 3 to 102 are small strings, giving 102 objects, two more than the cache holds.
    std::string text = "%PDF-1.4\n{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
                       "{{obj 2 0}} << /Type /Pages /Kids [] /Count 0 >> endobj\n";
    for (int n = 3; n <= 102; ++n)
        text += "{{obj " + std::to_string(n) + " 0}} (object " + std::to_string(n) + ") endobj\n";
    text += "{{xref}}trailer\n<< /Size {{size}} /Root 1 0 R >>\nstartxref\n{{startxref}}\n%%EOF\n";
    TMemoryProbe probe(TPdfTemplate::Build(text));
    TSmartPDFReader& reader = probe.Reader;
    // Reading objects 1 to 100 fills the cache exactly, and BytesRead afterwards is the baseline.
    for (int n = 1; n <= 100; ++n)
        ASSERT_NE(reader.ReadObject(n), nullptr) << n;
    const int64_t before = reader.BytesRead();
    TPDFObject* first = reader.ReadObject(1);
    EXPECT_EQ(reader.BytesRead(), before) << "a cached object costs no read";
    EXPECT_TRUE(reader.IsCached(1));

    // Object 1 was read again just before, yet reading 101 drops 1 and keeps 2. Eviction follows
    // the order objects entered the cache, not the order they were last used.
    ASSERT_NE(reader.ReadObject(101), nullptr);
    EXPECT_FALSE(reader.IsCached(1));
    EXPECT_TRUE(reader.IsCached(2));
    EXPECT_TRUE(reader.IsCached(101));
    // Rereading 1 costs a read and yields a new object with the same text. Its return to the cache
    // in turn drops 2, the next oldest.
    TPDFObject* again = reader.ReadObject(1);
    EXPECT_GT(reader.BytesRead(), before);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, first);
    EXPECT_EQ(again->SerializeText(), first->SerializeText());
    EXPECT_FALSE(reader.IsCached(2));
}

TEST(SmartProbe, ReadsIntoAGivenStructureWithoutCaching)
{
    TMemoryProbe probe(CountedPages(3));
    TPDFStructure other;
    // With a structure given, ReadObject parses into it and sets the object number, but nothing
    // enters the reader's cache.
    TPDFObject* object = probe.Reader.ReadObject(2, &other);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->Owner(), &other);
    EXPECT_EQ(object->ObjectNumber(), 2);
    EXPECT_FALSE(probe.Reader.IsCached(2));
}

TEST(SmartProbe, ReadsOnlyAFractionOfALargeFile)
{
    // One page whose content stream is 4 MB; the probe never needs it.
    const std::string filler(4 << 20, 'x');
    const std::string pdf =
        TPdfTemplate::Build("%PDF-1.4\n"
                            "{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
                            "{{obj 2 0}} << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                            "{{obj 3 0}} << /Type /Page /Parent 2 0 R /Contents 4 0 R >> endobj\n"
                            "{{obj 4 0}}\n<< /Length {{streamlen}} >>\nstream\n" +
                            filler +
                            "\nendstream\nendobj\n"
                            "{{obj 5 0}} << /Title (Big) >> endobj\n"
                            "{{xref}}trailer\n<< /Size {{size}} /Root 1 0 R /Info 5 0 R >>\n"
                            "startxref\n{{startxref}}\n%%EOF\n");
    TMemoryProbe probe(pdf);
    TSmartPDFInfo info(probe.Reader, "");
    const TLumoraStringList items = BuildFileInfoItems("big.pdf", probe.Reader.FileSize(), info);
    EXPECT_EQ(items.Strings(kItemPages), "1");
    EXPECT_EQ(items.Strings(kItemTitle), "Big");
    // Both bounds must hold: under a tenth of the file and under 16 KiB. Reading the unneeded
    // content stream would break both.
    EXPECT_LT(probe.Reader.BytesRead(), static_cast<int64_t>(pdf.size() / 10));
    EXPECT_LT(probe.Reader.BytesRead(), 16 * 1024);
}

// ---------------------------------------------------------------------------------------------
// Hostile files: every case must end, read within bounds and keep memory small.

TEST(SmartProbeHostile, LoopsAndClaimsEnd)
{
    std::string prevPastEnd = CountedPages(1);
    // The 12 bytes '/Root 1 0 R ' are replaced by longer text, so the trailer's /Prev points far
    // past the end of the file.
    prevPastEnd.replace(prevPastEnd.find("/Root 1 0 R "), 12, "/Root 1 0 R /Prev 999999999 ");
    // The subsection claims two billion entries, yet only three entry lines follow before the
    // trailer.
    const std::string claimedCount = TPdfTemplate::Build(
        "%PDF-1.4\n{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "{{obj 2 0}} << /Type /Pages /Count 1 >> endobj\n"
        "{{mark x}}xref\n0 2000000000\n0000000000 65535 f \n{{entry 1}}{{entry 2}}"
        "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n{{at x}}\n%%EOF\n");
    // Subsections start at 8388600 and at 99999999999, the second beyond 32 bits, and their lines
    // all repeat object 1's entry.
    const std::string hugeNumbers =
        TPdfTemplate::Build("%PDF-1.4\n{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
                            "{{obj 2 0}} << /Type /Pages /Count 1 >> endobj\n"
                            "{{mark x}}xref\n0 3\n0000000000 65535 f \n{{entry 1}}{{entry 2}}"
                            "8388600 3\n{{entry 1}}{{entry 1}}{{entry 1}}"
                            "99999999999 2\n{{entry 1}}{{entry 1}}"
                            "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n{{at x}}\n%%EOF\n");
    // /Size, /Index and /Length claim far more than the stream holds, and the second /Index pair
    // has a negative count.
    const std::string streamClaims = TPdfTemplate::Build(
        "%PDF-1.5\n{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "{{obj 2 0}} << /Type /Pages /Count 1 >> endobj\n"
        "{{obj 3 0}}\n<< /Type /XRef /Size 2147483647 /Index [0 2147483647 5 -7] /W [1 4 2] "
        "/Root 1 0 R /Length 99999999 >>\nstream\n{{xrefdata}}\nendstream\nendobj\n"
        "startxref\n{{startxref}}\n%%EOF\n");
    // Stream 5 claims a billion members but holds one pair, and object 2 is listed at member index
    // 999999.
    const std::string objectStreamClaims = TPdfTemplate::Build(
        "%PDF-1.5\n"
        "{{obj 5 0}}\n<< /Type /ObjStm /N 1000000000 /First 4 /Length {{streamlen}} >>\nstream\n"
        "1 0 << /Type /Catalog /Pages 2 0 R >>\nendstream\nendobj\n"
        "{{compressed 1 5 0}}{{compressed 2 5 999999}}"
        "{{obj 6 0}}\n<< /Type /XRef /Size {{size}} /W [1 4 2] /Root 1 0 R "
        "/Length {{streamlen}} >>\nstream\n{{xrefdata}}\nendstream\nendobj\n"
        "startxref\n{{startxref}}\n%%EOF\n");
    // Object stream 5 is listed as a member of itself; so is the catalog.
    const std::string objectStreamSelf =
        TPdfTemplate::Build("%PDF-1.5\n{{compressed 5 5 0}}{{compressed 1 5 1}}"
                            "{{obj 6 0}}\n<< /Type /XRef /Size {{size}} /W [1 4 2] /Root 1 0 R "
                            "/Length {{streamlen}} >>\nstream\n{{xrefdata}}\nendstream\nendobj\n"
                            "startxref\n{{startxref}}\n%%EOF\n");
    // Two object streams that hold each other.
    const std::string objectStreamPair =
        TPdfTemplate::Build("%PDF-1.5\n{{compressed 4 5 0}}{{compressed 5 4 0}}{{compressed 1 4 1}}"
                            "{{obj 6 0}}\n<< /Type /XRef /Size {{size}} /W [1 4 2] /Root 1 0 R "
                            "/Length {{streamlen}} >>\nstream\n{{xrefdata}}\nendstream\nendobj\n"
                            "startxref\n{{startxref}}\n%%EOF\n");
    // Streams whose /Length is the object itself, or a chain of lengths through each other.
    const std::string lengthCycle = TPdfTemplate::Build(
        "%PDF-1.4\n{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "{{obj 2 0}}\n<< /Type /Pages /Count 1 /Length 2 0 R >>\nstream\nabcdefghijklmnop\n"
        "endstream\nendobj\n"
        "{{obj 3 0}}\n<< /Length 4 0 R >>\nstream\nabcdefghijklmnop\nendstream\nendobj\n"
        "{{obj 4 0}}\n<< /Length 3 0 R >>\nstream\nabcdefghijklmnop\nendstream\nendobj\n"
        "{{xref}}trailer\n<< /Size {{size}} /Root 1 0 R /Info 3 0 R >>\n"
        "startxref\n{{startxref}}\n%%EOF\n");
    // Entry 2 has a ten-digit offset beyond the file and entry 3 has offset 0, inside the header.
    // /Encrypt and /Info point at those two entries.
    const std::string badOffsets = TPdfTemplate::Build(
        "%PDF-1.4\n{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "{{mark x}}xref\n0 4\n0000000000 65535 f \n{{entry 1}}9999999999 00000 n \n"
        "0000000000 00000 n \ntrailer\n<< /Size 4 /Root 1 0 R /Info 3 0 R /Encrypt 2 0 R >>\n"
        "startxref\n{{at x}}\n%%EOF\n");
    // A table with no trailer dictionary at all; it is the only case expected to stay unreadable.
    const std::string noTrailer =
        TPdfTemplate::Build("%PDF-1.4\n{{obj 1 0}} << >> endobj\n{{xref}}\nstartxref\n"
                            "{{startxref}}\n%%EOF\n");

    struct Case
    {
        const char* Name;
        std::string Bytes;
        int32_t Error;
    };
    const std::string selfPrev = TPdfTemplate::Build(
        "%PDF-1.4\n{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "{{obj 2 0}} << /Type /Pages /Count 1 >> endobj\n"
        "{{xref}}trailer\n<< /Size 3 /Root 1 0 R /Prev {{startxref}} >>\nstartxref\n"
        "{{startxref}}\n%%EOF\n");
    // Sections a and b each name the other in /Prev, a loop the reader must stop following.
    const std::string mutualPrev = TPdfTemplate::Build(
        "%PDF-1.4\n{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "{{obj 2 0}} << /Type /Pages /Count 1 >> endobj\n"
        "{{mark a}}xref\n0 3\n0000000000 65535 f \n{{entry 1}}{{entry 2}}"
        "trailer\n<< /Size 3 /Root 1 0 R /Prev {{at b}} >>\nstartxref\n{{at a}}\n%%EOF\n"
        "{{mark b}}xref\n0 1\n0000000000 65535 f \n"
        "trailer\n<< /Size 3 /Root 1 0 R /Prev {{at a}} >>\nstartxref\n{{at b}}\n%%EOF\n");

    const Case cases[] = {
        {"/Prev to itself", selfPrev, kSmartProbeOk},
        {"/Prev cycle of two sections", mutualPrev, kSmartProbeOk},
        {"/Prev past the end", prevPastEnd, kSmartProbeOk},
        {"claimed entry count", claimedCount, kSmartProbeOk},
        {"huge object numbers", hugeNumbers, kSmartProbeOk},
        {"cross-reference stream claims", streamClaims, kSmartProbeOk},
        {"object stream claims", objectStreamClaims, kSmartProbeOk},
        {"object stream inside itself", objectStreamSelf, kSmartProbeOk},
        {"object streams inside each other", objectStreamPair, kSmartProbeOk},
        {"length cycles", lengthCycle, kSmartProbeOk},
        {"offsets outside the file", badOffsets, kSmartProbeOk},
        {"table without trailer", noTrailer, kSmartProbeUnreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TSmartProbeResult result = Probe(c.Bytes, "");
        EXPECT_EQ(result.Error, c.Error);
        TMemoryProbe probe(c.Bytes);
        // Whatever the tables claim, at most 16 entries are kept, and the bytes read stay within
        // four times the file size plus 8 KiB. Claims in the file cannot drive memory use or
        // reading.
        EXPECT_LE(probe.Reader.EntryCount(), 16u);
        EXPECT_LE(probe.Reader.BytesRead(), static_cast<int64_t>(4 * c.Bytes.size() + 8192));
    }
}

TEST(SmartProbeHostile, CycleDetailsStillGiveWhatIsThere)
{
    TMemoryProbe lengthCycle(TPdfTemplate::Build(
        "%PDF-1.4\n{{obj 1 0}}\n<< /Length 1 0 R >>\nstream\nabcdefghijklmnop\nendstream\n"
        "endobj\n{{xref}}trailer\n<< /Size {{size}} /Root 1 0 R >>\nstartxref\n{{startxref}}\n"
        "%%EOF\n"));
    // Its own length cannot be known while it is read: the data runs up to "endstream".
    TPDFObject* object = lengthCycle.Reader.ReadObject(1);
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(object->IsStream());
    // The data keeps the line end before endstream, as in StreamValuesAndLengthReferences.
    EXPECT_EQ(AsKind<TPDFStream>(object)->RawData(), "abcdefghijklmnop\n");

    TMemoryProbe objectStreamClaims(TPdfTemplate::Build(
        "%PDF-1.5\n"
        "{{obj 5 0}}\n<< /Type /ObjStm /N 1000000000 /First 4 /Length {{streamlen}} >>\nstream\n"
        "1 0 << /Type /Catalog >>\nendstream\nendobj\n{{compressed 1 5 0}}"
        "{{obj 6 0}}\n<< /Type /XRef /Size {{size}} /W [1 4 2] /Root 1 0 R "
        "/Length {{streamlen}} >>\nstream\n{{xrefdata}}\nendstream\nendobj\n"
        "startxref\n{{startxref}}\n%%EOF\n"));
    // /N promises more pairs than the offset table holds.
    EXPECT_EQ(objectStreamClaims.Reader.ReadObject(1), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Encryption from hand-written dictionaries

std::string WithEncrypt(const std::string& encrypt)
{
    // Object 3 holds the given encryption dictionary. The trailer also carries a fixed /ID, which
    // standard password checks take as input.
    return TPdfTemplate::Build(
        "%PDF-1.4\n{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "{{obj 2 0}} << /Type /Pages /Kids [<< /Type /Page >> << /Type /Page >> ] /Count 2 >> "
        "endobj\n"
        "{{obj 3 0}} " +
        encrypt +
        " endobj\n{{xref}}trailer\n<< /Size {{size}} /Root 1 0 R /Encrypt 3 0 R "
        "/ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>] >>\n"
        "startxref\n{{startxref}}\n%%EOF\n");
}

// Encryption dictionaries the reader cannot use: version 0 or no /V, /V 5 without /OE and /UE, and
// a different filter. Every password fails, and the probe returns kSmartProbePassword with no
// items and marks the encryption as unsupported.
TEST(SmartProbeEncryption, UnusableVersionsOpenWithNoPassword)
{
    // A string of 64 hex digits, that is 32 bytes, used as both /O and /U.
    const std::string o = "<" + std::string(64, 'A') + ">";
    struct Case
    {
        const char* Name;
        std::string Encrypt;
        int Kind;
        TSmartEncryption Encryption;
        int32_t Code0;
    };
    const Case cases[] = {
        {"V 0", "<< /Filter /Standard /V 0 /R 2 /O " + o + " /U " + o + " /P -4 >>", 2,
         TSmartEncryption::NoVersion, 9},
        {"no V", "<< /Filter /Standard /R 2 /O " + o + " /U " + o + " /P -4 >>", 2,
         TSmartEncryption::NoVersion, 9},
        {"V 5 without OE and UE",
         "<< /Filter /Standard /V 5 /R 6 /Length 256 /CF << /StdCF << /CFM /AESV3 >> >> /StrF "
         "/StdCF /StmF /StdCF /O " +
             o + " /U " + o + " /P -4 >>",
         1, TSmartEncryption::Unsupported, 1},
        {"other handler", "<< /Filter /Other /V 2 /R 3 /O " + o + " /U " + o + " /P -4 >>", 1,
         TSmartEncryption::Unsupported, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string pdf = WithEncrypt(c.Encrypt);
        TMemoryProbe probe(pdf);
        TSmartPDFInfo info(probe.Reader, "");
        EXPECT_EQ(info.EncryptionKind(), c.Kind);
        EXPECT_EQ(info.Encryption(), c.Encryption);
        EXPECT_EQ(info.SecurityCode(0), c.Code0);
        for (const char* password : {"", "user", "owner"}) {
            EXPECT_FALSE(info.TryPassword(password));
            const TSmartProbeResult result = Probe(pdf, password);
            EXPECT_EQ(result.Error, kSmartProbePassword);
            EXPECT_TRUE(result.UnsupportedEncryption());
            EXPECT_EQ(result.Items.Count(), 0);
        }
    }
}

TEST(SmartProbeEncryption, MissingEncryptionDictionaryReadsAsNotEncrypted)
{
    // /Encrypt names an object that does not exist: there is nothing to check a password with.
    const std::string pdf = CountedPages(2, "/Encrypt 9 0 R ");
    TMemoryProbe probe(pdf);
    // The reader still notes the trailer's /Encrypt. TSmartPDFInfo then finds no dictionary to
    // check against, so it reports kind 0 and the probe succeeds.
    EXPECT_TRUE(probe.Reader.Encrypted());
    TSmartPDFInfo info(probe.Reader, "");
    EXPECT_EQ(info.EncryptionKind(), 0);
    EXPECT_TRUE(Probe(pdf).Ok());
}

// ---------------------------------------------------------------------------------------------
// Files made by qpdf

class SmartProbeQpdf : public testing::Test
{
  protected:
    // Skips every test of the fixture when qpdf is missing; otherwise writes kThreePages to
    // plain.pdf in a fresh temporary directory.
    void SetUp() override
    {
        if (!HaveQpdf())
            GTEST_SKIP() << "qpdf is not installed";
        m_plain = m_dir.Path() / "plain.pdf";
        WriteFile(m_plain, TPdfTemplate::Build(kThreePages));
    }

    // The plain fixture rewritten by qpdf with `options`.
    std::string Make(const std::string& options)
    {
        // Each call writes a new numbered file, so outputs of one test never overwrite each other
        // before the directory is removed.
        const fs::path out = m_dir.Path() / ("out" + std::to_string(m_count++) + ".pdf");
        // --allow-weak-crypto lets qpdf write the RC4 and 40-bit cases. A failed run is recorded,
        // but the test goes on with whatever ReadFile returns.
        EXPECT_EQ(RunShell("qpdf --allow-weak-crypto " + options + " " + Quote(m_plain) + " " +
                           Quote(out)),
                  0)
            << options;
        return ReadFile(out);
    }

    TTempDir m_dir;
    fs::path m_plain;
    int m_count = 0;
};

// The three-page fixture is rewritten plain, with object streams, linearized, and with both. The
// probe must report the same pages, title, author, owner and field count each time.
TEST_F(SmartProbeQpdf, LayoutsGiveTheSameFacts)
{
    for (const char* options : {"--object-streams=disable", "--object-streams=generate",
                                "--linearize", "--linearize --object-streams=generate"}) {
        SCOPED_TRACE(options);
        const std::string pdf = Make(options);
        const std::vector<std::string> items = Items(Probe(pdf));
        ASSERT_EQ(items.size(), 32u);
        EXPECT_EQ(items[kItemPages], "3");
        EXPECT_EQ(items[kItemTitle], "Probe Title");
        EXPECT_EQ(items[kItemAuthor], kAuthorUtf8);
        EXPECT_EQ(items[kItemOwner], "None");
        EXPECT_EQ(items[kItemFields], "1");
    }
}

TEST_F(SmartProbeQpdf, PasswordsOfEachCipher)
{
    struct Case
    {
        const char* Name;
        const char* Options;
        TPDFCipherMode Mode;
        // Expected security code 10 for each cipher: 7 for RC4 40, 8 for RC4 128, 12 for AES 128
        // and 13 for AES 256, whatever the revision.
        int32_t StrengthCode;
    };
    const Case cases[] = {
        {"RC4 40", "--encrypt user owner 40 --", TPDFCipherMode::RC4Short, 7},
        {"RC4 128", "--encrypt user owner 128 --use-aes=n --", TPDFCipherMode::RC4Long, 8},
        {"AES 128", "--encrypt user owner 128 --use-aes=y --", TPDFCipherMode::AES128, 12},
        {"AES 128, object streams",
         "--object-streams=generate --encrypt user owner 128 --use-aes=y --",
         TPDFCipherMode::AES128, 12},
        {"RC4 128, object streams",
         "--object-streams=generate --encrypt user owner 128 --use-aes=n --",
         TPDFCipherMode::RC4Long, 8},
        {"AES 256, revision 6", "--encrypt user owner 256 --", TPDFCipherMode::AES256, 13},
        {"AES 256, revision 6, object streams",
         "--object-streams=generate --encrypt user owner 256 --", TPDFCipherMode::AES256, 13},
        {"AES 256, revision 5", "--encrypt user owner 256 --force-R5 --", TPDFCipherMode::AES256,
         13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string pdf = Make(c.Options);
        struct Try
        {
            const char* Password;
            int32_t Error;
            const char* Who;
        };
        // Only the user and owner passwords open the file, and the Owner item names which one
        // matched. The empty and wrong passwords fail, but they still report standard encryption.
        for (const Try& t :
             {Try{"user", kSmartProbeOk, "User"}, Try{"owner", kSmartProbeOk, "Owner"},
              Try{"", kSmartProbePassword, ""}, Try{"wrong", kSmartProbePassword, ""}}) {
            SCOPED_TRACE(t.Password);
            const TSmartProbeResult result = Probe(pdf, t.Password);
            EXPECT_EQ(result.Error, t.Error);
            EXPECT_EQ(result.Encryption, TSmartEncryption::Standard);
            EXPECT_FALSE(result.UnsupportedEncryption());
            if (t.Error != kSmartProbeOk)
                continue;
            const std::vector<std::string> items = Items(result);
            ASSERT_EQ(items.size(), 32u);
            EXPECT_EQ(items[kItemOwner], t.Who);
            EXPECT_EQ(items[kItemPages], "3");
            EXPECT_EQ(items[kItemTitle], "Probe Title");
            EXPECT_EQ(items[kItemAuthor], kAuthorUtf8);
            EXPECT_EQ(items[kItemFirstCode + 0], "1");
            EXPECT_EQ(items[kItemFirstCode + 1], "3");
            // Security code 2 is 2 when the owner password opened the file and 3 when the user
            // password did.
            EXPECT_EQ(items[kItemFirstCode + 2], t.Who == std::string("Owner") ? "2" : "3");
            EXPECT_EQ(items[kItemFirstCode + 10], std::to_string(c.StrengthCode));
        }
        TMemoryProbe probe(pdf);
        // The cipher mode is read from a separate reader opened with the user password.
        TSmartPDFInfo info(probe.Reader, "user");
        EXPECT_EQ(info.Crypt().CipherMode(), c.Mode);
    }
}

// With an empty user password, the empty string opens the file as User, while owner still opens it
// as Owner and a wrong password still fails.
TEST_F(SmartProbeQpdf, EmptyUserPassword)
{
    const std::string pdf = Make("--encrypt \"\" owner 128 --use-aes=y --");
    TMemoryProbe probe(pdf);
    TSmartPDFInfo info(probe.Reader, "");
    // Codes 1 and 2 are 2 and 3 here, while a file whose user password is not empty gives 3 for
    // code 1, as PasswordsOfEachCipher expects.
    EXPECT_EQ(info.SecurityCode(1), 2);
    EXPECT_EQ(info.SecurityCode(2), 3);
    EXPECT_EQ(Items(Probe(pdf, ""))[kItemOwner], "User");
    EXPECT_EQ(Items(Probe(pdf, "owner"))[kItemOwner], "Owner");
    EXPECT_EQ(Probe(pdf, "wrong").Error, kSmartProbePassword);
}

TEST_F(SmartProbeQpdf, APasswordGivenLaterRereadsEncryptedObjectStreams)
{
    const std::string pdf =
        Make("--object-streams=generate --encrypt user owner 128 --use-aes=y --");
    // A wrong password leaves the page tree, which sits in an encrypted object stream, unreadable,
    // so the count is 0. UsePassword on the same info must read that stream again and then give
    // three pages and the title.
    TMemoryProbe probe(pdf);
    TSmartPDFInfo info(probe.Reader, "wrong");
    ASSERT_NE(info.PagesReference(), nullptr);
    const TSmartXRefEntry* pages = probe.Reader.Entry(info.PagesReference()->RefNumber);
    ASSERT_NE(pages, nullptr);
    ASSERT_EQ(pages->Type, 'c') << "the page tree root should sit in an encrypted object stream";
    EXPECT_EQ(info.PageCount(), 0);
    info.UsePassword("user");
    EXPECT_EQ(info.PageCount(), 3);
    EXPECT_EQ(TextToUtf8(info.InfoText("Title")), "Probe Title");
}

TEST_F(SmartProbeQpdf, PermissionCodes)
{
    struct Case
    {
        const char* Name;
        const char* Options;
        std::vector<int32_t> Codes; // 3 to 9
    };
    const Case cases[] = {
        {"RC4 40, all allowed", "--encrypt u o 40 --", {4, 6, 6, 6, 5, 5, 5}},
        {"RC4 40, nothing allowed",
         "--encrypt u o 40 --print=n --modify=n --extract=n --annotate=n --",
         {5, 5, 5, 5, 5, 5, 5}},
        {"AES 128, all allowed", "--encrypt u o 128 --use-aes=y --", {4, 6, 6, 6, 6, 6, 6}},
        {"AES 128, low-resolution printing, no forms or assembly",
         "--encrypt u o 128 --use-aes=y --print=low --form=n --assemble=n --",
         {10, 6, 6, 6, 5, 6, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemoryProbe probe(Make(c.Options));
        // Codes 3 to 9 are read with the user password for each set of qpdf permission options.
        // The permission value is printed beside a failure to help explain a mismatch.
        TSmartPDFInfo info(probe.Reader, "u");
        std::vector<int32_t> codes;
        for (int i = 3; i <= 9; ++i)
            codes.push_back(info.SecurityCode(i));
        EXPECT_EQ(codes, c.Codes) << "P = " << info.Crypt().Permissions();
    }
}

// ---------------------------------------------------------------------------------------------
// Files on disk

TEST(SmartProbeFile, MissingFilesAndFolders)
{
    // A missing file, a directory and an empty path all give kSmartProbeFileError. A readable file
    // that is not a PDF gives kSmartProbeUnreadable instead.
    TTempDir dir;
    EXPECT_EQ(ProbeFile(Utf8ToText((dir.Path() / "missing.pdf").string()), "").Error,
              kSmartProbeFileError);
    EXPECT_EQ(ProbeFile(Utf8ToText(dir.Path().string()), "").Error, kSmartProbeFileError);
    EXPECT_EQ(ProbeFile(TText(), "").Error, kSmartProbeFileError);
    const fs::path garbage = dir.Path() / "garbage.pdf";
    WriteFile(garbage, "not a pdf at all");
    EXPECT_EQ(ProbeFile(Utf8ToText(garbage.string()), "").Error, kSmartProbeUnreadable);
}

TEST(SmartProbeFile, ReadsThroughTheFileStream)
{
    TTempDir dir;
    // The non-ASCII name checks that a UTF-8 path survives Utf8ToText on the way in and comes back
    // as the UTF-8 name item.
    const fs::path path = dir.Path() / "\xC3\xA9t\xC3\xA9.pdf";
    const std::string pdf = TPdfTemplate::Build(kThreePages);
    WriteFile(path, pdf);
    const TSmartProbeResult result = ProbeFile(Utf8ToText(path.string()), "");
    ASSERT_TRUE(result.Ok());
    EXPECT_EQ(result.Items.Strings(kItemName), "\xC3\xA9t\xC3\xA9.pdf");
    EXPECT_EQ(result.Items.Strings(kItemSize), std::to_string(pdf.size()));
    EXPECT_EQ(result.Items.Strings(kItemPages), "3");
}

// ---------------------------------------------------------------------------------------------
// Corpus

struct TCorpusFile
{
    // One manifest row kept as text. pages may be '?', password holds key=value pairs that
    // CorpusPassword reads, and damaged is matched by prefix and substring in the corpus test.
    std::string Name;
    std::string Pages;
    std::string Encryption;
    std::string Password;
    std::string Damaged;
    std::string Filters;
};

std::vector<TCorpusFile> CorpusFiles(const fs::path& dir)
{
    std::vector<TCorpusFile> files;
    std::ifstream manifest(dir / "MANIFEST.tsv");
    auto split = [](const std::string& line) {
        std::vector<std::string> columns;
        std::stringstream in(line);
        for (std::string c; std::getline(in, c, '\t');)
            columns.push_back(c);
        return columns;
    };
    std::string line;
    // The first line names the tab-separated columns, so the columns can come in any order.
    std::getline(manifest, line);
    const std::vector<std::string> names = split(line);
    // Gives the column's index, or names.size() when the header lacks it. A row then passes the
    // size check below only if it has more fields than the header.
    auto column = [&names](const char* name) {
        return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
    };
    const size_t pages = column("pages");
    const size_t encryption = column("encryption");
    const size_t password = column("password");
    const size_t damaged = column("damaged");
    const size_t filters = column("filters");
    while (std::getline(manifest, line)) {
        const std::vector<std::string> c = split(line);
        // Rows that are too short or whose first field does not end in .pdf are skipped silently.
        if (c.size() > std::max({pages, encryption, password, damaged, filters}) &&
            c[0].ends_with(".pdf"))
            files.push_back({c[0], c[pages], c[encryption], c[password], c[damaged], c[filters]});
    }
    return files;
}

// The password that opens a corpus file: the user password, or the owner password when the
// user password is not known.
std::string CorpusPassword(const std::string& column)
{
    // Finds 'key=' and takes the text up to the next blank or the end. '?' marks an absent key and
    // '(empty)' stands for an empty password; for example, 'user=(empty) owner=o' gives the empty
    // string, not o.
    auto value = [&column](const std::string& key) -> std::string {
        const size_t at = column.find(key + "=");
        if (at == std::string::npos)
            return "?";
        const size_t from = at + key.size() + 1;
        const std::string v = column.substr(from, column.find(' ', from) - from);
        return v == "(empty)" ? std::string() : v;
    };
    const std::string user = value("user");
    return user != "?" ? user : value("owner");
}

// The page count qpdf reads (with `password`), or -1 when qpdf cannot open the file.
int QpdfPageCount(const fs::path& path, const std::string& password)
{
    std::string command = "qpdf --show-npages ";
    if (!password.empty())
        command += "--password='" + password + "' ";
    FILE* pipe = ::popen((command + Quote(path) + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[64] = {};
    // Reads at most 63 bytes, so the zero-filled buffer stays terminated for atoi.
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, pipe);
    const int raw = ::pclose(pipe);
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // An exit status of 0 or 3 counts as success, where 3 is qpdf's status for success with
    // warnings, as long as some output was read.
    return (status == 0 || status == 3) && n > 0 ? std::atoi(buffer) : -1;
}

TEST(SmartProbeCorpus, PageCountsAndPasswords)
{
    // LUMORA_CORPUS_DIR is set outside this file, and the test skips itself when the manifest is
    // not there.
    const fs::path dir = LUMORA_CORPUS_DIR;
    if (!fs::exists(dir / "MANIFEST.tsv"))
        GTEST_SKIP() << "no corpus at " << dir;
    int checked = 0;
    double worstRatio = 0;
    for (const TCorpusFile& file : CorpusFiles(dir)) {
        SCOPED_TRACE(file.Name);
        const fs::path path = dir / file.Name;
        const TSmartProbeResult result =
            ProbeFile(Utf8ToText(path.string()), CorpusPassword(file.Password));
        // Damaged files are rebuilt by scanning them; qpdf's reconstruction tells what they
        // hold. Those qpdf cannot open either are only probed.
        const bool damaged =
            file.Damaged.starts_with("error") || file.Damaged.starts_with("qpdf-fail") ||
            file.Damaged.find("file is damaged") != std::string::npos || file.Pages == "?";
        if (damaged) {
            const int pages = HaveQpdf() ? QpdfPageCount(path, CorpusPassword(file.Password)) : -1;
            if (pages < 0)
                continue;
            ASSERT_TRUE(result.Ok()) << "error " << result.Error;
            // A lost page tree shows the page objects the file still holds; qpdf shows none.
            if (!result.PagesRebuilt) {
                EXPECT_EQ(result.Items.Strings(kItemPages), std::to_string(pages));
            }
            ++checked;
            continue;
        }
        ASSERT_TRUE(result.Ok()) << "error " << result.Error;
        EXPECT_EQ(result.Items.Strings(kItemPages), file.Pages);
        // The owner item reads None exactly when the manifest lists the file as not encrypted.
        EXPECT_EQ(result.Items.Strings(kItemOwner) == "None", file.Encryption == "none");
        ++checked;
        // For files above 1 MiB, a fresh reader repeats the probe's work so that BytesRead can be
        // compared with the file size; each file must stay under a tenth.
        if (fs::file_size(path) > (1 << 20)) {
            TLumoraWideFileStream stream(Utf8ToText(path.string()),
                                         TLumoraWideFileStream::kFileOpenRead);
            TSmartPDFReader reader(stream);
            TSmartPDFInfo info(reader, CorpusPassword(file.Password));
            BuildFileInfoItems(file.Name, reader.FileSize(), info);
            const double ratio =
                static_cast<double>(reader.BytesRead()) / static_cast<double>(reader.FileSize());
            EXPECT_LT(ratio, 0.10);
            worstRatio = std::max(worstRatio, ratio);
        }
    }
    // Fails when no file was checked, so an empty or unreadable manifest cannot pass unnoticed.
    EXPECT_GT(checked, 0);
    std::printf("[ probe    ] %d corpus files, largest share read of a file above 1 MB: %.4f\n",
                checked, worstRatio);
}

} // namespace
