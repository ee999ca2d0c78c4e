/*
 * Tests TPDFDocument loading on PDF text built by TPdfTemplate, whose {{...}} placeholders Build
 * resolves into objects, cross-reference data and offsets. The tests cover header and version
 * parsing, merging incremental updates, falling back to repair (seen through Repaired()) on broken
 * tables, headers and stream lengths, reading members of object streams, cross-reference streams
 * and hybrid files, truncated input and hostile entries, and loading from disk. Several tests also
 * call LoadObject or SaveToBytes on what was loaded, to check that damaged input gives null
 * objects rather than failures.
 */
#include "DocumentTestTools.h"
#include "LumoraDocument.h"
#include "PdfTemplate.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <zlib.h>

using namespace lumora;
using lumora::test::ReadWrittenTable;
using lumora::test::TPdfTemplate;
using lumora::test::TWrittenTable;

namespace {

// Header, catalog, page tree and one content stream; {{BODY}} objects go before the table.
std::string ClassicDoc(const std::string& extraObjects = "", const std::string& header = "%PDF-1.4")
{
    // Objects 1 to 4 form catalog, page tree, one page and its content stream. extraObjects lands
    // after object 4 and before the table, so tests add object 5 (and 6) without renumbering. The
    // header parameter lets Headers swap the first line.
    return TPdfTemplate::Build(header +
                               "\n"
                               "{{obj 1 0}}\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                               "{{obj 2 0}}\n<< /Type /Pages /Kids [3 0 R] /Count 1 "
                               ">>\nendobj\n"
                               "{{obj 3 0}}\n<< /Type /Page /Parent 2 0 R /Contents 4 0 "
                               "R >>\nendobj\n"
                               "{{obj 4 0}}\n<< /Length {{streamlen}} >>\nstream\n"
                               "BT /F1 12 Tf (1) Tj ET\nendstream\nendobj\n" +
                               extraObjects +
                               "{{xref}}trailer\n<< /Size {{size}} /Root 1 0 R >>\n"
                               "startxref\n{{startxref}}\n%%EOF\n");
}

// A missing or non-stream object yields a fixed text instead of a null dereference, so the
// comparison fails with a readable value.
TBytes StreamData(TPDFDocument& doc, int32_t number)
{
    const auto* stream = AsKind<TPDFStream>(doc.ResolveObject(number));
    return stream ? stream->RawData() : TBytes("<not a stream>");
}

// Same sentinel approach for strings; ManyObjectStreamsLoadTheSameObjects compares against this
// sentinel for its unreadable member.
TBytes StringValue(TPDFDocument& doc, int32_t number)
{
    const auto* s = AsKind<TPDFString>(doc.ResolveObject(number));
    return s ? s->Value : TBytes("<not a string>");
}

// An xref-stream document whose object stream 5 holds `members` (number, text); the members
// are entered as compressed at their positions unless `entries` overrides (number, stream,
// index) triples.
std::string ObjStmDoc(const std::vector<std::pair<int, std::string>>& members,
                      const std::string& objStmDict = "",
                      std::vector<std::array<int, 3>> entries = {})
{
    // ObjectStreamBody reports through `first` the value used as /First below.
    int first = 0;
    const std::string body = TPdfTemplate::ObjectStreamBody(members, first);
    // Default entries put member i at index i of stream 5: members 10 and 11 become {10, 5, 0} and
    // {11, 5, 1}.
    if (entries.empty())
        for (size_t i = 0; i < members.size(); ++i)
            entries.push_back({members[i].first, 5, static_cast<int>(i)});
    std::string compressed;
    for (const auto& e : entries)
        compressed += "{{compressed " + std::to_string(e[0]) + " " + std::to_string(e[1]) + " " +
                      std::to_string(e[2]) + "}}";
    // A non-empty objStmDict replaces both /N and /First, which is how the hostile cases inject
    // bad counts and offsets.
    const std::string dict = objStmDict.empty() ? "/N " + std::to_string(members.size()) +
                                                      " /First " + std::to_string(first)
                                                : objStmDict;
    // Object 9 is a cross-reference stream with /W [1 4 2]. The page tree is empty, so these files
    // load with no pages.
    return TPdfTemplate::Build("%PDF-1.5\n"
                               "{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
                               "{{obj 2 0}} << /Type /Pages /Kids [] /Count 0 >> endobj\n"
                               "{{obj 5 0}} << /Type /ObjStm " +
                               dict + " /Length {{streamlen}} >>\nstream\n" + body +
                               "\nendstream\nendobj\n" + compressed +
                               "{{obj 9 0}} << /Type /XRef /Size {{size}} /W [1 4 2] /Root 1 0 R "
                               "/Length {{streamlen}} >>\nstream\n{{xrefdata}}\nendstream\n"
                               "endobj\nstartxref\n{{startxref}}\n%%EOF\n");
}

// Objects of the table that come from the file; selecting page 1 after loading may append a
// marker content stream of the library's own.
int FileObjectCount(const TPDFDocument& doc)
{
    // Only objects with bytes in the source or a place in an object stream are counted; objects
    // the library adds have neither.
    int count = 0;
    for (int i = 0; i < doc.ObjectCount(); ++i)
        if (doc.ObjectAt(i)->SourceLength > 0 || doc.ObjectAt(i)->Compressed)
            ++count;
    return count;
}

} // namespace

// --- The loading sequence ------------------------------------------------------------------

TEST(DocumentLoad, ClassicFile)
{
    TPDFDocument doc;
    // ClassicDoc with default arguments has a valid table, so this load goes through the normal
    // path.
    ASSERT_TRUE(doc.LoadFromBytes(ClassicDoc()));
    EXPECT_EQ(doc.Version(), "1.4");
    ASSERT_EQ(FileObjectCount(doc), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(doc.ObjectAt(i)->ObjectNumber, i + 1) << "table is in file order";
    EXPECT_EQ(StreamData(doc, 4), "BT /F1 12 Tf (1) Tj ET");
    ASSERT_NE(doc.GetPagesRoot(), nullptr);
    EXPECT_EQ(doc.GetPagesRoot()->GetInteger("Count", 0), 1);
    // /Size 5 from the file, raised by page 1's marker content stream (object 5).
    EXPECT_EQ(doc.Trailer()->GetInteger("Size", 0), 6);
    EXPECT_FALSE(doc.IsLinearized());
    const TPDFObject* page = doc.ResolveObject(3);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->IsIndirect());
    EXPECT_EQ(page->ObjectNumber(), 3);
    // A number with no table entry resolves to nullptr. Compare object 6 in HostileEntries, which
    // has an entry and resolves to a null object.
    EXPECT_EQ(doc.ResolveObject(99), nullptr);
}

TEST(DocumentLoad, Headers)
{
    struct Case
    {
        const char* Header;
        bool Ok;
        const char* Version;
    };
    // The version is the text after "%PDF-" up to the line end: "%PDF-" alone loads with an empty
    // version, and a PostScript-style prefix still yields "1.2". A third version part or a
    // misspelled marker fails the load, and Version stays empty.
    const Case cases[] = {
        {"%PDF-1.7", true, "1.7"}, {"%PDF-2.0\r%comment", true, "2.0"},
        {"%PDF-", true, ""},       {"%!PS-Adobe-3.0 PDF-1.2", true, "1.2"},
        {"%PDF-1.4.1", false, ""}, {"%PFD-1.4", false, ""},
    };
    for (const Case& c : cases) {
        TPDFDocument doc;
        EXPECT_EQ(doc.LoadFromBytes(ClassicDoc("", c.Header)), c.Ok) << c.Header;
        EXPECT_EQ(doc.Version(), c.Version) << c.Header;
    }
}

TEST(DocumentLoad, LeadingGarbageLoadsOnTheRetry)
{
    const std::string pdf = ClassicDoc();
    TPDFDocument doc;
    // All 100 garbage bytes shift every offset in the table, yet the load succeeds. SourceBytes
    // then equals the PDF without the garbage, so the bytes before the header were dropped.
    ASSERT_TRUE(doc.LoadFromBytes(std::string(100, 'G') + pdf));
    EXPECT_EQ(StreamData(doc, 4), "BT /F1 12 Tf (1) Tj ET");
    EXPECT_EQ(doc.SourceBytes(), pdf);
    // Offsets that already count the garbage load on the first pass.
    TPDFDocument counted;
    ASSERT_TRUE(counted.LoadFromBytes(TPdfTemplate::Append(
        std::string(50, 'G'), "%PDF-1.4\n"
                              "{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
                              "{{obj 2 0}} << /Type /Pages /Kids [] /Count 0 >> endobj\n"
                              "{{mark x}}xref\n1 2\n{{entry 1}}{{entry 2}}"
                              "trailer\n<< /Root 1 0 R >>\nstartxref\n{{at x}}\n%%EOF\n")));
    // Here the source keeps its 50 leading bytes, so nothing was cut away.
    EXPECT_EQ(counted.SourceBytes().substr(0, 50), std::string(50, 'G'));
}

TEST(DocumentLoad, IncrementalUpdates)
{
    const std::string base = ClassicDoc("{{obj 5 0}} (old) endobj\n");
    // The base file's startxref value becomes /Prev of the appended section, chaining the update
    // to the original table.
    const std::string prev = std::to_string(TPdfTemplate::LastStartXRef(base));
    struct Case
    {
        const char* Name;
        std::string Update;
        TBytes Expected;
    };
    // The first update redefines object 5. The second only marks 5 free with generation 1, and
    // loading still keeps the object from the older section.
    const Case cases[] = {
        {"changed object wins",
         "{{obj 5 0}} (new) endobj\n{{xref}}trailer\n<< /Size 6 /Root 1 0 R /Prev " + prev +
             " >>\nstartxref\n{{startxref}}\n%%EOF\n",
         "new"},
        {"freed object keeps the older entry",
         "{{mark x}}xref\n5 1\n0000000000 00001 f \ntrailer\n<< /Size 6 /Root 1 0 R /Prev " + prev +
             " >>\nstartxref\n{{at x}}\n%%EOF\n",
         "old"},
    };
    for (const Case& c : cases) {
        TPDFDocument doc;
        ASSERT_TRUE(doc.LoadFromBytes(TPdfTemplate::Append(base, c.Update))) << c.Name;
        EXPECT_EQ(StringValue(doc, 5), c.Expected) << c.Name;
        // Object 5 is defined twice in the file but counted once.
        EXPECT_EQ(FileObjectCount(doc), 5) << c.Name;
        // The merged trailer drops /Prev, since the sections have already been joined.
        EXPECT_EQ(doc.Trailer()->IndexOf("Prev"), -1) << c.Name;
    }
}

TEST(DocumentLoad, NewestTrailerIsKeptWithoutSectionKeys)
{
    const std::string base = ClassicDoc();
    TPDFDocument doc;
    ASSERT_TRUE(doc.LoadFromBytes(TPdfTemplate::Append(
        base, "{{mark x}}xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 5 /Root 1 0 R "
              "/Info 4 0 R /Prev " +
                  std::to_string(TPdfTemplate::LastStartXRef(base)) +
                  " >>\nstartxref\n{{at x}}\n%%EOF\n")));
    // /Info from the newest trailer survives, while the section-linking /Prev does not.
    EXPECT_NE(doc.Trailer()->IndexOf("Info"), -1);
    EXPECT_EQ(doc.Trailer()->IndexOf("Prev"), -1);
}

TEST(DocumentLoad, ShiftedTableIsRenumbered)
{
    // The table claims objects 2..4 while the file holds 1..3.
    const std::string pdf =
        TPdfTemplate::Build("%PDF-1.4\n"
                            "{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
                            "{{obj 2 0}} << /Type /Pages /Kids [] /Count 0 >> endobj\n"
                            "{{obj 3 0}} (three) endobj\n"
                            "{{mark x}}xref\n2 3\n{{entry 1}}{{entry 2}}{{entry 3}}"
                            "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n{{at x}}\n%%EOF\n");
    TPDFDocument doc;
    // The subsection starts at 2 with three entries, but the offsets belong to objects 1 to 3.
    // /Size 4 matches a table that starts at 1, and the load renumbers without repair.
    ASSERT_TRUE(doc.LoadFromBytes(pdf));
    EXPECT_EQ(StringValue(doc, 3), "three");
    EXPECT_EQ(doc.FindObject(4), nullptr);
    EXPECT_FALSE(doc.Repaired());
    // Without the telltale /Size the table is taken as written: no entry leads to its own
    // header and the catalog is missing, so the objects are taken from where they stand.
    std::string other = pdf;
    // With /Size 9 that match no longer holds, so the load only succeeds through repair, with the
    // same objects as a result.
    other.replace(other.find("/Size 4"), 7, "/Size 9");
    ASSERT_TRUE(doc.LoadFromBytes(other));
    EXPECT_TRUE(doc.Repaired());
    EXPECT_EQ(StringValue(doc, 3), "three");
    EXPECT_EQ(doc.FindObject(4), nullptr);
}

TEST(DocumentLoad, PagesMustBeADictionary)
{
    struct Case
    {
        const char* Name;
        std::string Catalog;
    };
    // Each case leaves the catalog without a usable /Pages dictionary.
    const Case cases[] = {
        {"pages is a number", "<< /Type /Catalog /Pages 7 >>"},
        {"pages names a missing object", "<< /Type /Catalog /Pages 8 0 R >>"},
        {"catalog is not a dictionary", "[1 2 3]"},
    };
    for (const Case& c : cases) {
        const std::string pdf = TPdfTemplate::Build("%PDF-1.4\n{{obj 1 0}} " + c.Catalog +
                                                    " endobj\n{{xref}}trailer\n<< /Root 1 0 R "
                                                    ">>\nstartxref\n{{startxref}}\n%%EOF\n");
        TPDFDocument doc;
        EXPECT_FALSE(doc.LoadFromBytes(pdf)) << c.Name;
        // Without encryption, a missing page tree is damage, not a password to ask for.
        EXPECT_FALSE(doc.NeedsPassword()) << c.Name;
        // A failed load leaves the object table empty.
        EXPECT_EQ(doc.ObjectCount(), 0) << c.Name;
    }
}

TEST(DocumentLoad, TruncatedFilesNeverCrash)
{
    const std::string pdf = ClassicDoc();
    // Once the page tree root has begun, the scan finds what survives; once the page object
    // is there, the walk counts it.
    const size_t pages = pdf.find("2 0 obj");
    const size_t pageObject = pdf.find("3 0 obj");
    size_t counted = pdf.size();
    size_t firstLoaded = pdf.size();
    int loadedAsIs = 0;
    // Each prefix of the file is loaded in turn, from empty up to one byte short of the whole.
    for (size_t cut = 0; cut < pdf.size(); ++cut) {
        SCOPED_TRACE(cut);
        TPDFDocument doc;
        const bool loaded = doc.LoadFromBytes(pdf.substr(0, cut));
        if (loaded)
            firstLoaded = std::min(firstLoaded, cut);
        // Loading is monotonic: once a prefix loads, every longer prefix must load too.
        EXPECT_EQ(loaded, cut >= firstLoaded);
        if (loaded) {
            loadedAsIs += doc.Repaired() ? 0 : 1;
            if (doc.PageCount() == 1)
                counted = std::min(counted, cut);
            // The page count likewise switches from 0 to 1 at one cut and stays there.
            EXPECT_EQ(doc.PageCount(), cut >= counted ? 1 : 0);
            // Loading every object of a truncated file must not crash, whatever the table holds.
            for (int i = 0; i < doc.ObjectCount(); ++i)
                doc.LoadObject(*doc.ObjectAt(i));
        } else {
            EXPECT_EQ(doc.ObjectCount(), 0);
        }
    }
    // The first loadable cut falls after "2 0 obj" begins. Counting the page starts later, after
    // "3 0 obj" begins and before that object's endobj.
    EXPECT_GT(firstLoaded, pages);
    EXPECT_LT(firstLoaded, counted);
    EXPECT_GT(counted, pageObject);
    EXPECT_LT(counted, pdf.find("endobj", pageObject));
    // Only cuts inside the end marker keep the cross-reference readable.
    EXPECT_LE(loadedAsIs, 4);
    // At least one cut must load without repair, and at most four may.
    EXPECT_GE(loadedAsIs, 1);
}

TEST(DocumentLoad, HostileEntries)
{
    const std::string base = ClassicDoc("{{obj 5 0}} (five) endobj\n");
    // Builds one 20-byte table line: ten-digit offset, five-digit generation and the "n" type.
    auto entry = [](size_t offset, int generation) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu %05d n \n", offset, generation);
        return std::string(line);
    };
    // Header offsets of objects 4 and 5 in the base file, used to aim entries at them.
    const size_t four = base.find("4 0 obj");
    const size_t five = base.find("5 0 obj");
    struct Case
    {
        const char* Name;
        std::string Table; // entries of objects 5 and 6
        bool Found;        // object 5 is taken from where it stands
    };
    // Object 6 does not exist: its entry is a writer's hole (offset 0), or leads to the header
    // of another object.
    const Case cases[] = {
        {"offset past the end", "9999999999 00000 n \n" + entry(0, 0), true},
        {"offset into another object", entry(four, 0) + entry(1, 0), true},
        {"generation mismatch", entry(five, 3) + entry(five, 0), true},
        {"a writer's hole", entry(0, 0) + entry(0, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string pdf = TPdfTemplate::Append(
            base, "{{mark x}}xref\n5 2\n" + c.Table + "trailer\n<< /Root 1 0 R /Prev " +
                      std::to_string(TPdfTemplate::LastStartXRef(base)) +
                      " >>\nstartxref\n{{at x}}\n%%EOF\n");
        TPDFDocument doc;
        ASSERT_TRUE(doc.LoadFromBytes(pdf));
        EXPECT_EQ(doc.Repaired(), c.Found);
        if (c.Found) {
            EXPECT_EQ(StringValue(doc, 5), "five");
            // The scan takes the generation from the object's own header (0), not the entry's 3.
            EXPECT_EQ(doc.FindObject(5)->Generation, 0);
        } else {
            EXPECT_TRUE(doc.ResolveObject(5)->IsNull());
        }
        const TPDFObject* six = doc.ResolveObject(6);
        ASSERT_NE(six, nullptr);
        // Object 6 has an entry, so it resolves to a null object rather than nullptr.
        EXPECT_TRUE(six->IsNull());
        // Written back, every object stands under its own header.
        const TWrittenTable table = ReadWrittenTable(doc.SaveToBytes());
        EXPECT_TRUE(table.Ok) << table.Error;
    }
}

TEST(DocumentLoad, ObjectHeaderMustMatch)
{
    struct Case
    {
        const char* Text;
        bool Null;
        /// The header does not pass, but the scan finds object 5 there.
        bool Repaired;
    };
    // Leading white space is allowed, and a dictionary or array may follow "obj" directly. A
    // string right after "obj", a different number, a word run on to "obj" or a missing "obj" give
    // null without repair. Only the generation mismatch "5 1" sends the loader to scan, where it
    // finds object 5.
    const Case cases[] = {
        {"5 0 obj (x) endobj", false, false},      {"5 0 obj(x) endobj", true, false},
        {"5 0 obj<</A 1>> endobj", false, false},  {"5 0 obj[1] endobj", false, false},
        {"\r\n 5 0 obj (x) endobj", false, false}, {"6 0 obj (x) endobj", true, false},
        {"5 1 obj (x) endobj", false, true},       {"5 0 objx (x) endobj", true, false},
        {"5 0 (x) endobj", true, false},
    };
    for (const Case& c : cases) {
        // {{mark five}} records where the case text starts, and {{entryat five}} makes a second
        // subsection whose entry for 5 points there.
        const std::string pdf = TPdfTemplate::Build(
            std::string("%PDF-1.4\n{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
                        "{{obj 2 0}} << /Type /Pages /Kids [] /Count 0 >> endobj\n{{mark five}}") +
            c.Text +
            "\n{{mark x}}xref\n1 2\n{{entry 1}}{{entry 2}}5 1\n{{entryat five}}"
            "trailer\n<< /Root 1 0 R >>\nstartxref\n{{at x}}\n%%EOF\n");
        TPDFDocument doc;
        ASSERT_TRUE(doc.LoadFromBytes(pdf)) << c.Text;
        const TPDFObject* value = doc.ResolveObject(5);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->IsNull(), c.Null) << c.Text;
        EXPECT_EQ(doc.Repaired(), c.Repaired) << c.Text;
    }
}

// --- Stream data -----------------------------------------------------------------------------

TEST(DocumentLoad, StreamLengths)
{
    struct Case
    {
        const char* Name;
        std::string Object; // object 5, and 6 when the case needs it
        bool Stream;
        TBytes Data;
    };
    // Twenty bytes, so an exact /Length is 20. Mended cases take the data up to "endstream",
    // including the line end before it, which gives 21 bytes.
    const std::string twenty = "abcdefghijklmnopqrst";
    // Mending applies when /Length is short, negative, too long, missing or an unresolvable
    // reference. With no line end after "stream", or no "endstream" inside the object, the value
    // loads as a plain dictionary instead.
    const Case cases[] = {
        {"exact", "<< /Length 20 >>\nstream\n" + twenty + "\nendstream", true, twenty},
        {"crlf after stream", "<< /Length 20 >>\nstream\r\n" + twenty + "\r\nendstream", true,
         twenty},
        {"blanks before the line end", "<< /Length 20 >>\nstream  \n" + twenty + "\nendstream",
         true, twenty},
        {"ten bytes short is mended", "<< /Length 10 >>\nstream\n" + twenty + "\nendstream", true,
         twenty + "\n"},
        {"short length ending on a blank", "<< /Length 3 >>\nstream\nabc def\r\nendstream", true,
         "abc def\r\n"},
        {"negative is mended", "<< /Length -4 >>\nstream\n" + twenty + "\nendstream", true,
         twenty + "\n"},
        // Too long, missing or unresolvable: the data up to "endstream" within the object.
        {"past endstream is mended", "<< /Length 60 >>\nstream\n" + twenty + "\nendstream", true,
         twenty + "\n"},
        {"missing length", "<< /Filter /X >>\nstream\n" + twenty + "\nendstream", true,
         twenty + "\n"},
        {"no line end after stream", "<< /Length 20 >>\nstream" + twenty + "\nendstream", false,
         ""},
        {"indirect length",
         "<< /Length 6 0 R >>\nstream\n" + twenty + "\nendstream\nendobj\n{{obj 6 0}} 20", true,
         twenty},
        {"indirect length to a missing object",
         "<< /Length 77 0 R >>\nstream\n" + twenty + "\nendstream", true, twenty + "\n"},
        {"length is the stream itself", "<< /Length 5 0 R >>\nstream\n" + twenty + "\nendstream",
         true, twenty + "\n"},
        // The object's text ends before the next object: "endstream" there is not this one's.
        {"long length, endstream only in the next object",
         "<< /Length 60 >>\nstream\n" + twenty +
             "\nendobj\n{{obj 6 0}} << /Length 2 >>\nstream\n"
             "xy\nendstream",
         false, ""},
        {"no endstream", "<< /Length 20 >>\nstream\n" + twenty + "\nend", false, ""},
    };
    for (const Case& c : cases) {
        TPDFDocument doc;
        // Cases that need object 6 close object 5 with their own endobj, so the "\nendobj\n" added
        // here closes object 6.
        ASSERT_TRUE(doc.LoadFromBytes(ClassicDoc("{{obj 5 0}} " + c.Object + "\nendobj\n")))
            << c.Name;
        TPDFObject* value = doc.ResolveObject(5);
        ASSERT_NE(value, nullptr) << c.Name;
        EXPECT_EQ(value->IsStream(), c.Stream) << c.Name;
        if (auto* stream = AsKind<TPDFStream>(value)) {
            EXPECT_EQ(stream->RawData(), c.Data) << c.Name;
            // After mending, /Length is rewritten to match the data: /Length 10 over this data
            // ends as 21.
            EXPECT_EQ(stream->Dictionary()->GetInteger("Length", -1),
                      static_cast<int>(c.Data.size()))
                << c.Name;
        } else {
            EXPECT_TRUE(value->IsDictionary()) << c.Name;
        }
    }
}

// --- Object streams --------------------------------------------------------------------------

TEST(DocumentLoad, ObjectStreamMembers)
{
    // Five one-character members, so index 4 is the last and runs to the end of the stream data.
    const std::vector<std::pair<int, std::string>> members = {
        {10, "(a)"}, {11, "(b)"}, {12, "(c)"}, {13, "(d)"}, {14, "(e)"}};
    TPDFDocument doc;
    ASSERT_TRUE(doc.LoadFromBytes(ObjStmDoc(members)));
    const TPDFIndObj* fourth = doc.FindObject(13);
    ASSERT_NE(fourth, nullptr);
    EXPECT_TRUE(fourth->Compressed);
    EXPECT_EQ(fourth->StreamNumber, 5);
    // StreamIndex is zero-based: object 13 is the fourth member.
    EXPECT_EQ(fourth->StreamIndex, 3);
    // Index 3 ends where index 4 starts; index 4 takes the rest.
    EXPECT_EQ(doc.CompressedObjectText(*fourth), "13 0 obj\r(d)\n");
    EXPECT_EQ(doc.CompressedObjectText(*doc.FindObject(14)), "14 0 obj\r(e)\n");
    for (int n = 10; n <= 14; ++n)
        EXPECT_EQ(StringValue(doc, n), TBytes(1, static_cast<char>('a' + n - 10)));
    // The loop above has already resolved member 12, and its Decrypted flag is now set.
    EXPECT_TRUE(doc.FindObject(12)->Decrypted);
}

// A file with enough object streams has them decoded on a helper thread while its page tree
// loads; whichever thread decodes a stream, the objects are the same. Among them: one stream
// with an indirect /Length and one with a broken filter, which the helper leaves to loading, and
// one whose data is compressed.
TEST(DocumentLoad, ManyObjectStreamsLoadTheSameObjects)
{
    // Stream k is object 10 + k, and it holds page 100 + k and string 200 + k at indices 0 and 1.
    constexpr int kStreams = 12;
    std::string kids;
    std::string objects;
    for (int k = 0; k < kStreams; ++k) {
        const int page = 100 + k;
        const int text = 200 + k;
        kids += std::to_string(page) + " 0 R ";
        int first = 0;
        std::string body =
            TPdfTemplate::ObjectStreamBody({{page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " +
                                                       std::to_string(100 + k) + " 50] >>"},
                                            {text, "(member " + std::to_string(k) + ")"}},
                                           first);
        std::string dict = "/Type /ObjStm /N 2 /First " + std::to_string(first);
        std::string length = "{{streamlen}}";
        if (k == 3) {
            dict += " /Filter /FlateDecode";
            // compressBound gives zlib's upper bound; the buffer is then trimmed to the size
            // compress reports.
            uLongf size = compressBound(uLong(body.size()));
            std::string packed(size, '\0');
            ASSERT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &size,
                               reinterpret_cast<const Bytef*>(body.data()), uLong(body.size())),
                      Z_OK);
            packed.resize(size);
            body = packed;
        } else if (k == 5) {
            // Object 15's length lives in object 300, whose value is measured from the probe
            // below.
            length = "300 0 R"; // resolved by loading only
        } else if (k == 7) {
            dict += " /Filter /FlateDecode"; // not Flate data: no member can be read
        }
        objects += "{{obj " + std::to_string(10 + k) + " 0}} << " + dict + " /Length " + length +
                   " >>\nstream\n" + body + "\nendstream\nendobj\n";
        objects += "{{compressed " + std::to_string(page) + " " + std::to_string(10 + k) +
                   " 0}}{{compressed " + std::to_string(text) + " " + std::to_string(10 + k) +
                   " 1}}";
    }
    // Object 15's length, counted from its stream's data.
    const std::string probe = TPdfTemplate::Build("%PDF-1.5\n" + objects);
    // +7 skips "stream\n" to reach the first data byte.
    const size_t data = probe.find("stream\n", probe.find("15 0 obj")) + 7;
    const size_t length = probe.find("\nendstream", data) - data;
    const std::string pdf = TPdfTemplate::Build(
        "%PDF-1.5\n{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "{{obj 2 0}} << /Type /Pages /Kids [" +
        kids + "] /Count " + std::to_string(kStreams) + " >> endobj\n" + objects +
        "{{obj 300 0}} " + std::to_string(length) +
        " endobj\n"
        "{{obj 9 0}} << /Type /XRef /Size {{size}} /W [1 4 2] /Root 1 0 R /Length {{streamlen}} "
        ">>\nstream\n{{xrefdata}}\nendstream\nendobj\nstartxref\n{{startxref}}\n%%EOF\n");

    // Five rounds, so that different timings between the helper thread and the page tree load are
    // both exercised and must give the same objects.
    for (int round = 0; round < 5; ++round) {
        TPDFDocument doc;
        ASSERT_TRUE(doc.LoadFromBytes(pdf));
        // Page 8 (object 107, in the broken stream) cannot be read and is left out.
        ASSERT_EQ(doc.PageCount(), kStreams - 1);
        for (int k = 0; k < kStreams; ++k) {
            const auto* page = AsKind<TPDFDictionary>(doc.ResolveObject(100 + k));
            const TBytes text = StringValue(doc, 200 + k);
            if (k == 7) {
                EXPECT_EQ(page, nullptr);
                EXPECT_EQ(text, "<not a string>");
                continue;
            }
            ASSERT_NE(page, nullptr) << k;
            const auto* box = AsKind<TPDFArray>(page->GetValue("MediaBox"));
            ASSERT_NE(box, nullptr) << k;
            // MediaBox width 100 + k proves that each page came from its own stream's member.
            EXPECT_EQ(AsKind<TPDFNumeric>(box->Item(2))->AsInteger(), 100 + k) << k;
            EXPECT_EQ(text, "member " + std::to_string(k)) << k;
        }
    }
}

TEST(DocumentLoad, HostileObjectStreams)
{
    struct Case
    {
        const char* Name;
        std::vector<std::pair<int, std::string>> Members;
        std::string Dict;
        std::vector<std::array<int, 3>> Entries;
    };
    const std::vector<std::pair<int, std::string>> two = {{10, "(a)"}, {11, "(b)"}};
    // Bad /N or /First values, a stream listed as its own member, an index naming another number
    // or past /N, a container that is not an object stream, streams containing each other, and
    // references used for /N and /First.
    const Case cases[] = {
        {"claims a billion objects", two, "/N 1000000000 /First 10", {}},
        {"first past the end", two, "/N 2 /First 100000", {}},
        {"first negative", two, "/N 2 /First -5", {}},
        {"contains itself", two, "", {{10, 5, 0}, {11, 5, 1}, {5, 5, 0}}},
        {"index names another number", two, "", {{11, 5, 0}, {10, 5, 1}}},
        {"index past n", two, "", {{10, 5, 7}, {11, 5, 2}}},
        {"stream is not an object stream", two, "", {{10, 2, 0}, {11, 1, 1}}},
        {"streams hold each other", two, "", {{10, 12, 0}, {11, 12, 0}, {12, 13, 0}, {13, 12, 0}}},
        {"n and first are references", two, "/N 10 0 R /First 11 0 R", {}},
        {"first inside the index", two, "/N 2 /First 3", {}},
    };
    for (const Case& c : cases) {
        TPDFDocument doc;
        const std::string pdf = ObjStmDoc(c.Members, c.Dict, c.Entries);
        ASSERT_TRUE(doc.LoadFromBytes(pdf)) << c.Name;
        for (int i = 0; i < doc.ObjectCount(); ++i) {
            TPDFIndObj& object = *doc.ObjectAt(i);
            // Every table object must load to some value, never nullptr, whatever the damage.
            const TPDFObject* value = doc.LoadObject(object);
            ASSERT_NE(value, nullptr) << c.Name << " object " << object.ObjectNumber;
            // Compressed objects other than 10 and 11 (5, 12 and 13 in some cases) must come back
            // null. Members 10 and 11 are only required to be non-null.
            if (object.Compressed && object.ObjectNumber != 10 && object.ObjectNumber != 11) {
                EXPECT_TRUE(value->IsNull()) << c.Name << " object " << object.ObjectNumber;
            }
        }
    }
}

// The index before /First is read as plain integers when it is nothing else; every other text
// goes to the object parser, which reads decimals, long numbers and comments alike.
TEST(DocumentLoad, ObjectStreamIndexTexts)
{
    struct Case
    {
        const char* Name;
        std::string Index;
        bool Found;
    };
    const Case cases[] = {
        {"plain", "10 0 11 4 ", true},
        {"NUL and line ends as white space", std::string("10 0\0\r\n11\t4\f", 12), true},
        {"signs, which the parser does not take", "+10 0 11 +4 ", false},
        {"decimals", "10.0 0 11 4.0 ", true},
        {"ten digits", "0000000010 0 11 0000000004 ", true},
        {"comment", "10 0 % the second\n11 4 ", true},
        {"junk", "10 0 11 x4 ", false},
    };
    for (const Case& c : cases) {
        const std::string body = c.Index + "(a) (b)";
        const std::string pdf = TPdfTemplate::Build(
            "%PDF-1.5\n"
            "{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
            "{{obj 2 0}} << /Type /Pages /Kids [] /Count 0 >> endobj\n"
            "{{obj 5 0}} << /Type /ObjStm /N 2 /First " +
            std::to_string(c.Index.size()) + " /Length {{streamlen}} >>\nstream\n" + body +
            "\nendstream\nendobj\n"
            "{{compressed 10 5 0}}{{compressed 11 5 1}}"
            "{{obj 9 0}} << /Type /XRef /Size {{size}} /W [1 4 2] /Root 1 0 R "
            "/Length {{streamlen}} >>\nstream\n{{xrefdata}}\nendstream\n"
            "endobj\nstartxref\n{{startxref}}\n%%EOF\n");
        TPDFDocument doc;
        ASSERT_TRUE(doc.LoadFromBytes(pdf)) << c.Name;
        if (c.Found) {
            EXPECT_EQ(StringValue(doc, 10), "a") << c.Name;
            EXPECT_EQ(StringValue(doc, 11), "b") << c.Name;
        } else {
            // When the index cannot be read, member 11 resolves to a null object.
            EXPECT_TRUE(doc.ResolveObject(11)->IsNull()) << c.Name;
        }
    }
}

TEST(DocumentLoad, HybridFileFindsCompressedObjects)
{
    int first = 0;
    const std::string body = TPdfTemplate::ObjectStreamBody({{6, "(six)"}}, first);
    // Two rows of 1 + 4 + 2 = 7 bytes, matching /W [1 4 2]. substr(7) keeps only the second row,
    // which is the single entry that /Index [6 1] and /Length 7 describe.
    std::string stm("\1\0\0\0\0\0\0\2\0\0\0\5\0\0", 14); // 5: placeholder, 6 in 5 at 0
    const std::string pdf = TPdfTemplate::Build(
        "%PDF-1.5\n"
        "{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "{{obj 2 0}} << /Type /Pages /Kids [] /Count 0 >> endobj\n"
        "{{obj 5 0}} << /Type /ObjStm /N 1 /First " +
        std::to_string(first) + " /Length {{streamlen}} >>\nstream\n" + body +
        "\nendstream\nendobj\n"
        "{{mark stm}}7 0 obj << /Type /XRef /Size 7 /W [1 4 2] /Index [6 1] /Length 7 >>\n"
        "stream\n" +
        stm.substr(7) +
        "\nendstream\nendobj\n"
        "{{xref}}trailer\n<< /Size 7 /Root 1 0 R /XRefStm {{at stm}} >>\n"
        "startxref\n{{startxref}}\n%%EOF\n");
    TPDFDocument doc;
    ASSERT_TRUE(doc.LoadFromBytes(pdf));
    ASSERT_NE(doc.FindObject(6), nullptr);
    // Object 6 appears only in the stream named by /XRefStm, not in the classic table.
    EXPECT_TRUE(doc.FindObject(6)->Compressed);
    EXPECT_EQ(StringValue(doc, 6), "six");
    // The /XRefStm key stays in the loaded trailer.
    EXPECT_NE(doc.Trailer()->IndexOf("XRefStm"), -1);
}

// --- Linearization, table operations, files --------------------------------------------------

TEST(DocumentLoad, LinearizationDictionaryIsEmptied)
{
    const std::string pdf = TPdfTemplate::Build(
        "%PDF-1.4\n{{obj 7 0}} << /Linearized 1 /L 999 /N 1 >> endobj\n"
        "{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "{{obj 2 0}} << /Type /Pages /Kids [] /Count 0 >> endobj\n"
        "{{xref}}trailer\n<< /Root 1 0 R >>\nstartxref\n{{startxref}}\n%%EOF\n");
    TPDFDocument doc;
    ASSERT_TRUE(doc.LoadFromBytes(pdf));
    // The linearization dictionary is object 7 and is written first, before the catalog.
    EXPECT_TRUE(doc.IsLinearized());
    const auto* dict = AsKind<TPDFDictionary>(doc.ResolveObject(7));
    ASSERT_NE(dict, nullptr);
    // The dictionary is kept as an object with no entries.
    EXPECT_EQ(dict->EntryCount(), 0);
}

TEST(DocumentLoad, AddedObjectsAreNumberedAboveEverything)
{
    TPDFDocument doc;
    ASSERT_TRUE(doc.LoadFromBytes(ClassicDoc("{{obj 40 0}} null endobj\n")));
    // Page 1's marker content stream already took 41.
    TPDFIndRef* ref = doc.AddIndirect(doc.Structure().NewString("added"));
    // Object 40 is the highest number in the file and the marker stream took 41, so the next added
    // object gets 42.
    EXPECT_EQ(ref->RefNumber, 42);
    // /Size is raised to one past the highest number: 43.
    EXPECT_EQ(doc.Trailer()->GetInteger("Size", 0), 43);
    EXPECT_EQ(AsKind<TPDFString>(ref->Resolve())->Value, "added");
    EXPECT_EQ(doc.FindObject(42)->ObjectNumber, 42);
}

TEST(DocumentLoad, Files)
{
    const auto dir =
        std::filesystem::temp_directory_path() /
        ("lumora-docload-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir);
    const auto path = dir / "doc.pdf";
    std::ofstream(path, std::ios::binary) << ClassicDoc();
    TPDFDocument doc;
    EXPECT_TRUE(doc.LoadFromFile(path));
    // Size counts the bytes of the file as read.
    EXPECT_EQ(doc.Size(), static_cast<int32_t>(ClassicDoc().size()));
    EXPECT_FALSE(doc.LoadFromFile(dir / "missing.pdf"));
    // A failed load after a successful one leaves the table empty, not holding the previous file's
    // objects.
    EXPECT_EQ(doc.ObjectCount(), 0);
    std::filesystem::remove_all(dir);
}
