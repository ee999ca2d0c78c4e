/*
 * Tests TPDFXRefReader, which finds the startxref offset and then walks classic cross-reference
 * tables and cross-reference streams. It reports each section start, entry and trailer through
 * callbacks. TRecorder hooks those callbacks and turns every event into a short string or offset.
 * ReadAll runs FindStartXRef, ReadSection and Hybrid, in that order, on one reader. Inputs come
 * from literal strings, from XRefStreamObject or from TPdfTemplate placeholders, and many are
 * hostile: lying counts, widths and lengths, /Prev loops, and chains deeper than
 * kMaxXRefChainDepth.
 */
#include "LumoraLimits.h"
#include "LumoraXRef.h"
#include "PdfTemplate.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using lumora::TPDFXRefReader;
using lumora::test::TPdfTemplate;
using lumora::test::TPdfTemplateOptions;

namespace {

// Everything a reader reports, in order, as short readable lines.
struct TRecorder
{
    std::vector<std::string> Entries;
    std::vector<std::string> Trailers;
    std::vector<int64_t> Sections;

    void Attach(TPDFXRefReader& reader)
    {
        // Each entry is written as number, type letter, second field, comma, third field: object 1
        // in use at offset 9 with generation 0 reads "1n9,0". A type letter the reader does not
        // know arrives as a blank.
        reader.OnXRefEntry = [this](int32_t n, int64_t f2, char type, int64_t f3) {
            Entries.push_back(std::to_string(n) + type + std::to_string(f2) + "," +
                              std::to_string(f3));
        };
        // One trailer dictionary text per section read; the stream test looks for "XRef" in it.
        reader.OnTrailer = [this](const lumora::TBytes& text) { Trailers.push_back(text); };
        // The offset each section read starts from; a failed section adds a second, negated entry.
        reader.OnSectionStart = [this](int64_t offset) { Sections.push_back(offset); };
    }
};

struct TReadResult
{
    bool Ok = false;
    bool Hybrid = false;
    TRecorder Events;
};

TReadResult ReadAll(const std::string& pdf)
{
    TReadResult result;
    TPDFXRefReader reader(pdf);
    result.Events.Attach(reader);
    // The reader's own startxref answer is where reading starts, so a wrong marker or number shows
    // up as a failed or empty read.
    result.Ok = reader.ReadSection(reader.FindStartXRef());
    // Queried after the walk; the hybrid test expects true once a trailer with /XRefStm has been
    // followed.
    result.Hybrid = reader.Hybrid();
    return result;
}

// A cross-reference stream object with raw (unfiltered) entry bytes.
std::string XRefStreamObject(int number, const std::string& dictExtra, const std::string& data)
{
    // /Length is the exact size of the raw bytes and no /Filter is written, so the entries are the
    // data as given; six data bytes give /Length 6.
    return std::to_string(number) + " 0 obj\n<< /Type /XRef " + dictExtra + " /Length " +
           std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
}

// TPdfTemplate::Build fills the {{...}} placeholders. Object 1 starts right after the 9-byte
// header "%PDF-1.4\n", which is why its entry reads "1n9,0"; the table lists objects 0 to 3, four
// entries.
const char* const kThreeObjects = "%PDF-1.4\n"
                                  "{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
                                  "{{obj 2 0}} << /Type /Pages /Kids [] /Count 0 >> endobj\n"
                                  "{{obj 3 0}} (three) endobj\n"
                                  "{{xref}}"
                                  "trailer\n<< /Size 4 /Root 1 0 R >>\n"
                                  "startxref\n{{startxref}}\n%%EOF\n";

} // namespace

// --- startxref -----------------------------------------------------------------------------

TEST(XRefReader, FindStartXRef)
{
    struct Case
    {
        const char* Name;
        std::string Text;
        int64_t Expected;
    };
    // 3000 filler bytes put startxref far from %%EOF, or %%EOF far from the file's end.
    const std::string big(3000, 'x');
    // A missing startxref, a missing %%EOF or an unreadable number gives 0, and a cut-off %%E or
    // %%EO still counts as the end marker. With several number lines the last one counts, and a
    // comment after the number is ignored.
    const Case cases[] = {
        {"plain", "%PDF-1.4\nstartxref\n123\n%%EOF\n", 123},
        {"no line end after marker", "%PDF-1.4\nstartxref\n123\n%%EOF", 123},
        {"crlf lines", "%PDF-1.4\r\nstartxref\r\n77\r\n%%EOF\r\n", 77},
        {"cr lines", "%PDF-1.4\rstartxref\r77\r%%EOF\r", 77},
        {"truncated marker %%EO", "%PDF-1.4\nstartxref\n123\n%%EO", 123},
        {"truncated marker %%E", "%PDF-1.4\nstartxref\n123\n%%E", 123},
        {"comment after the number", "startxref\n  456 % note\n%%EOF\n", 456},
        {"last positive line wins", "startxref\n12\n34\n%%EOF\n", 34},
        {"invalid line reads as 0", "startxref\n12x\n%%EOF\n", 0},
        {"last of several updates", "startxref\n10\n%%EOF\nstartxref\n20\n%%EOF\n", 20},
        {"garbage far after the marker", "startxref\n99\n%%EOF\n" + big, 99},
        {"startxref far before the marker", "startxref\n99\n" + big + "%%EOF", 99},
        {"no end marker", "%PDF-1.4\nstartxref\n123\n", 0},
        {"no startxref", "%PDF-1.4\n123\n%%EOF\n", 0},
        {"empty", "", 0},
    };
    for (const Case& c : cases) {
        TPDFXRefReader reader(c.Text);
        EXPECT_EQ(reader.FindStartXRef(), c.Expected) << c.Name;
    }
}

// --- classic tables ------------------------------------------------------------------------

TEST(XRefReader, TableEntryLineEndsReadTheSame)
{
    std::vector<std::string> reference;
    // The same file is built with four entry line ends; the bare "\n" makes each entry one byte
    // shorter than the others.
    for (const char* eol : {" \n", "\r\n", "\n", " \r"}) {
        TPdfTemplateOptions options;
        options.XRefEol = eol;
        const std::string pdf = TPdfTemplate::Build(kThreeObjects, options);
        const TReadResult r = ReadAll(pdf);
        ASSERT_TRUE(r.Ok) << "eol size " << std::string(eol).size();
        ASSERT_EQ(r.Events.Entries.size(), 4u);
        EXPECT_EQ(r.Events.Entries[0], "0f0,65535");
        EXPECT_EQ(r.Events.Entries[1], "1n9,0");
        ASSERT_EQ(r.Events.Trailers.size(), 1u);
        // The first line-end style sets the reference; only the first two characters are compared,
        // a one-digit object number and the type letter, because offsets shift.
        if (reference.empty())
            reference = r.Events.Entries;
        // Same objects, though offsets move with the table's size: compare numbers and types.
        for (size_t i = 0; i < reference.size(); ++i)
            EXPECT_EQ(r.Events.Entries[i].substr(0, 2), reference[i].substr(0, 2));
    }
}

TEST(XRefReader, StartXRefOffByAFewBytesStillFindsTheTable)
{
    const std::string pdf = TPdfTemplate::Build(kThreeObjects);
    // Offset of the real table; the deltas start reading a few bytes early or late.
    const int64_t table = static_cast<int64_t>(pdf.find("xref\n0 4"));
    for (int64_t delta : {-9, -2, -1, 0, 1, 3, 10}) {
        TPDFXRefReader reader(pdf);
        TRecorder events;
        events.Attach(reader);
        // A window running past "xref" must not mistake the keyword's tail for another table.
        EXPECT_TRUE(reader.ReadSection(table + delta)) << delta;
        EXPECT_EQ(events.Entries.size(), 4u) << delta;
    }
    TPDFXRefReader reader(pdf);
    // Eleven bytes in is past "xref\n0 4\n" and inside the first entry, and reading from there
    // must fail.
    EXPECT_FALSE(reader.ReadSection(table + 11));
}

TEST(XRefReader, SubsectionsAndEntryTypes)
{
    // The header is 9 bytes, so startxref 9 points at "xref". Subsections 0 and 7 report their own
    // object numbers, and generation 00002 becomes 2.
    const std::string pdf = "%PDF-1.4\nxref\n"
                            "0 2\n0000000000 65535 f \n0000000015 00000 n \n"
                            "7 1\n0000000099 00002 x \n"
                            "trailer\n<< /Size 8 >>\nstartxref\n9\n%%EOF\n";
    const TReadResult r = ReadAll(pdf);
    ASSERT_TRUE(r.Ok);
    // An unknown type letter is reported as a blank.
    EXPECT_EQ(r.Events.Entries, (std::vector<std::string>{"0f0,65535", "1n15,0", "7 99,2"}));
}

TEST(XRefReader, HostileTables)
{
    struct Case
    {
        const char* Name;
        std::string Body; // after "%PDF-1.4\nxref\n"
        bool Ok;
        size_t Entries;
    };
    const std::string trailer = "trailer\n<< /Size 3 >>\n";
    // A huge count reports only the one entry present and fails. A subsection starting past the
    // object-number cap is skipped while the table still succeeds. A count of 0 ends the
    // subsections, so the trailer after the blank lines is found. A missing or non-dictionary
    // trailer fails after the entries read are reported.
    const Case cases[] = {
        {"count larger than the bytes", "0 1000000000\n0000000000 65535 f \n", false, 1},
        {"first number past the cap",
         "99999999999 2\n0000000000 65535 f \n0000000001 00000 n \n" + trailer, true, 0},
        {"no trailer", "0 1\n0000000000 65535 f \n", false, 1},
        {"trailer without dictionary", "0 1\n0000000000 65535 f \ntrailer\nnull\n", false, 1},
        {"no digits at all", "abc", false, 0},
        {"count zero ends the table", "0 0" + std::string(20, '\n') + trailer, true, 0},
        {"truncated entry", "0 2\n0000000000 65535 f \n00000", false, 1},
    };
    for (const Case& c : cases) {
        const std::string pdf = "%PDF-1.4\nxref\n" + c.Body;
        TPDFXRefReader reader(pdf);
        TRecorder events;
        events.Attach(reader);
        // Every body follows the 9-byte header, so offset 9 is the xref keyword.
        EXPECT_EQ(reader.ReadSection(9), c.Ok) << c.Name;
        EXPECT_EQ(events.Entries.size(), c.Entries) << c.Name;
    }
}

// --- chains --------------------------------------------------------------------------------

TEST(XRefReader, PrevChainReportsNewestFirst)
{
    const std::string base = TPdfTemplate::Build(kThreeObjects);
    // The appended update's trailer /Prev names the base file's startxref offset, and its table
    // carries object 3.
    const std::string update =
        TPdfTemplate::Append(base, "{{obj 3 0}} (newer) endobj\n{{xref}}trailer\n<< /Size 4 "
                                   "/Root 1 0 R /Prev " +
                                       std::to_string(TPdfTemplate::LastStartXRef(base)) +
                                       " >>\nstartxref\n{{startxref}}\n%%EOF\n");
    const TReadResult r = ReadAll(update);
    ASSERT_TRUE(r.Ok);
    ASSERT_EQ(r.Events.Sections.size(), 2u);
    // Newest first: the appended table lies later in the file, so its offset is larger; the five
    // entries are its one plus the base file's four.
    EXPECT_GT(r.Events.Sections[0], r.Events.Sections[1]);
    ASSERT_EQ(r.Events.Entries.size(), 5u);
    EXPECT_EQ(r.Events.Entries[0].substr(0, 2), "3n");
    EXPECT_EQ(r.Events.Trailers.size(), 2u);
}

TEST(XRefReader, PrevLoopsEnd)
{
    // Two sections naming each other, and one naming itself.
    const std::string two = TPdfTemplate::Build(
        "%PDF-1.4\n{{obj 1 0}} null endobj\n"
        "{{mark a}}xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 2 /Prev {{at b}} >>\n"
        "{{mark b}}xref\n1 1\n0000000009 00000 n \ntrailer\n<< /Size 2 /Prev {{at a}} >>\n"
        "startxref\n{{at b}}\n%%EOF\n");
    // {{mark}} records an offset and {{at}} writes it in, so these tables point at each other or
    // at themselves.
    const std::string self = TPdfTemplate::Build(
        "%PDF-1.4\n{{mark a}}xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Prev {{at a}} >>\n"
        "startxref\n{{at a}}\n%%EOF\n");
    for (const std::string* pdf : {&two, &self}) {
        const TReadResult r = ReadAll(*pdf);
        EXPECT_TRUE(r.Ok);
        // A loop must end the walk without failing, after at most two sections.
        EXPECT_LE(r.Events.Sections.size(), 2u);
    }
}

TEST(XRefReader, OverlongChainFailsInsteadOfExhaustingTheStack)
{
    std::string pdf = "%PDF-1.4\n";
    int64_t previous = -1;
    // Each new section's /Prev names the one before it, and startxref names the last, so the chain
    // is ten sections deeper than kMaxXRefChainDepth.
    for (int i = 0; i < lumora::kMaxXRefChainDepth + 10; ++i) {
        const int64_t here = static_cast<int64_t>(pdf.size());
        pdf += "xref\n0 1\n0000000000 65535 f \ntrailer\n<<";
        if (previous >= 0)
            pdf += " /Prev " + std::to_string(previous);
        pdf += " >>\n";
        previous = here;
    }
    pdf += "startxref\n" + std::to_string(previous) + "\n%%EOF\n";
    const TReadResult r = ReadAll(pdf);
    // Reading fails at the depth limit instead of following the chain further, and no more
    // trailers than the limit are reported.
    EXPECT_FALSE(r.Ok);
    EXPECT_LE(r.Events.Trailers.size(), static_cast<size_t>(lumora::kMaxXRefChainDepth));
}

TEST(XRefReader, FailedSectionIsReportedNegated)
{
    struct Case
    {
        const char* Name;
        std::string Text;
        int64_t Offset;
    };
    // None of these offsets leads to a readable section. There is no xref keyword near the offset,
    // or the offset is past the end, or the object lacks /Type /XRef, or its /Size is a name.
    // Offset 30 is one byte into "5 0 obj", after 9 header bytes and 20 spaces.
    const Case cases[] = {
        {"no keyword", "%PDF-1.4\n" + std::string(100, ' ') + "hello\n", 60},
        {"offset past the end", "%PDF-1.4\n", 5000},
        {"stream without /Type /XRef",
         "%PDF-1.4\n" + std::string(20, ' ') + "5 0 obj << /Size 3 /W [1 1 1] >>\n", 30},
        {"stream without numeric /Size",
         "%PDF-1.4\n" + std::string(20, ' ') + "5 0 obj << /Type /XRef /Size /X >>\n", 30},
    };
    for (const Case& c : cases) {
        TPDFXRefReader reader(c.Text);
        TRecorder events;
        events.Attach(reader);
        EXPECT_FALSE(reader.ReadSection(c.Offset)) << c.Name;
        // The start offset is reported first, then its negation as the failure mark.
        EXPECT_EQ(events.Sections, (std::vector<int64_t>{c.Offset, -c.Offset})) << c.Name;
    }
}

// --- cross-reference streams ---------------------------------------------------------------

TEST(XRefReader, StreamSubsectionsFromIndex)
{
    // /W [1 2 1]: type, 2-byte offset, 1-byte generation.
    std::string data;
    // Writes one 4-byte entry for /W [1 2 1]: the type byte, the offset's high and low bytes, then
    // the generation byte, so 0x0102 reads back as 258.
    auto entry = [&data](int type, int f2, int f3) {
        data += static_cast<char>(type);
        data += static_cast<char>(f2 >> 8);
        data += static_cast<char>(f2 & 0xFF);
        data += static_cast<char>(f3);
    };
    entry(0, 0, 255);
    entry(1, 0x0102, 0);
    entry(2, 9, 4);
    entry(1, 300, 1);
    entry(7, 5, 5);
    // /Index [0 3 10 2] means objects 0 to 2, then 10 and 11: five entries for the five written.
    const std::string pdf = "%PDF-1.5\n" +
                            XRefStreamObject(9, "/Size 12 /W [1 2 1] /Index [0 3 10 2]", data) +
                            "startxref\n9\n%%EOF\n";
    const TReadResult r = ReadAll(pdf);
    ASSERT_TRUE(r.Ok);
    // Type 2 is reported as 'c', and the unknown type 7 as a blank with both fields 0.
    EXPECT_EQ(r.Events.Entries,
              (std::vector<std::string>{"0f0,255", "1n258,0", "2c9,4", "10n300,1", "11 0,0"}));
    ASSERT_EQ(r.Events.Trailers.size(), 1u);
    EXPECT_NE(r.Events.Trailers[0].find("XRef"), std::string::npos);
}

TEST(XRefReader, HostileStreamDictionaries)
{
    struct Case
    {
        const char* Name;
        std::string Dict;
        std::string Data;
        size_t Entries;
    };
    const std::string six(6, '\1'); // two 3-byte entries of type 1
    // Counts from /Size or /Index are bounded by the six data bytes, which hold two entries. An
    // absurd width, all-zero widths or a two-element /W give none. Negative or non-numeric widths
    // read as 0: [-1 1 1] leaves 2-byte entries, three of them, and [/a (b) 3] leaves 3-byte
    // entries, two of them. An odd /Index drops its unpaired number. A negative or over-cap first
    // number keeps one of the two entries.
    const Case cases[] = {
        {"index claims a billion entries", "/Size 5 /W [1 1 1] /Index [0 1000000000]", six, 2},
        {"size claims a billion entries", "/Size 1000000000 /W [1 1 1]", six, 2},
        {"absurd width", "/Size 2 /W [1 2000000000 1]", six, 0},
        {"negative widths read as empty", "/Size 5 /W [-1 1 1]", six, 3},
        {"all widths zero", "/Size 1000000000 /W [0 0 0]", six, 0},
        {"two-element /W is unusable", "/Size 2 /W [1 1]", six, 0},
        {"non-numeric widths", "/Size 2 /W [/a (b) 3]", six, 2},
        {"odd /Index", "/Size 2 /W [1 1 1] /Index [0 1 5]", six, 1},
        {"negative first number", "/Size 2 /W [1 1 1] /Index [-1 2]", six, 1},
        {"first number past the cap", "/Size 2 /W [1 1 1] /Index [8388607 2]", six, 1},
    };
    for (const Case& c : cases) {
        const std::string pdf =
            "%PDF-1.5\n" + XRefStreamObject(9, c.Dict, c.Data) + "startxref\n9\n%%EOF\n";
        const TReadResult r = ReadAll(pdf);
        // Every case still succeeds; only the number of entries differs.
        EXPECT_TRUE(r.Ok) << c.Name;
        EXPECT_EQ(r.Events.Entries.size(), c.Entries) << c.Name;
    }
}

TEST(XRefReader, WideFieldsAreReadOrSkippedInStep)
{
    // Up to 8 bytes a field is read (writers use /W [1 8 2] for offsets); a wider field gives 0
    // but its bytes still belong to the entry, so the entries after it stay aligned.
    struct Case
    {
        int Width;
        std::vector<std::string> Expected;
    };
    // Each entry is type 2, a Width-byte field that ends in 3, and the entry index. At width 9
    // that field reads 0, yet the second entry still carries its own index, 1.
    const Case cases[] = {
        {5, {"0c3,0", "1c3,1"}},
        {8, {"0c3,0", "1c3,1"}},
        {9, {"0c0,0", "1c0,1"}},
    };
    for (const Case& c : cases) {
        std::string data;
        for (int n = 0; n < 2; ++n) {
            data += '\2';
            // Width-1 zero bytes then 3, so the field is 3 whatever its width.
            data += std::string(static_cast<size_t>(c.Width) - 1, '\0') + '\3';
            data += static_cast<char>(n);
        }
        const std::string dict = "/Size 2 /W [1 " + std::to_string(c.Width) + " 1]";
        const std::string pdf =
            "%PDF-1.5\n" + XRefStreamObject(9, dict, data) + "startxref\n9\n%%EOF\n";
        const TReadResult r = ReadAll(pdf);
        ASSERT_TRUE(r.Ok) << c.Width;
        EXPECT_EQ(r.Events.Entries, c.Expected) << c.Width;
    }
}

TEST(XRefReader, StreamLengthLiesAreClipped)
{
    const std::string data(6, '\1');
    // /Length 99999 lies far past the end of the file; only six data bytes follow "stream\n".
    std::string pdf = "%PDF-1.5\n9 0 obj\n<< /Type /XRef /Size 2 /W [1 1 1] /Length 99999 >>\n"
                      "stream\n" +
                      data;
    const TReadResult r = ReadAll(pdf + "\nendstream\nendobj\nstartxref\n9\n%%EOF\n");
    EXPECT_TRUE(r.Ok);
    // Past the data the stream reads the rest of the file; the first two entries stay.
    ASSERT_GE(r.Events.Entries.size(), 2u);
    // The first entry is the bytes 1, 1, 1: type 1 ('n'), offset 1, generation 1.
    EXPECT_EQ(r.Events.Entries[0], "0n1,1");
}

TEST(XRefReader, HybridFileReportsStreamEntriesBeforeOlderSections)
{
    std::string stmData;
    // Under /W [1 4 1] this is type 2, a 4-byte field 00 00 00 05 and then 0; /Index [4 1] makes
    // it object 4, reported as "4c5,0".
    stmData += std::string("\2\0\0\0\5\0", 6); // object 4 in object stream 5 at index 0
    const std::string body = "%PDF-1.5\n"
                             "{{obj 1 0}} << /Type /Catalog >> endobj\n"
                             "{{mark old}}xref\n0 2\n0000000000 65535 f \n0000000009 00000 n \n"
                             "trailer\n<< /Size 2 >>\n"
                             "{{mark stm}}" +
                             XRefStreamObject(7, "/Size 5 /W [1 4 1] /Index [4 1]", stmData) +
                             "{{mark new}}xref\n0 1\n0000000000 65535 f \n"
                             "trailer\n<< /Size 5 /XRefStm {{at stm}} /Prev {{at old}} >>\n"
                             "startxref\n{{at new}}\n%%EOF\n";
    const TReadResult r = ReadAll(TPdfTemplate::Build(body));
    ASSERT_TRUE(r.Ok);
    EXPECT_TRUE(r.Hybrid);
    // The order is the newest table's entry, then the /XRefStm stream's entry, then the /Prev
    // table's entries.
    EXPECT_EQ(r.Events.Entries,
              (std::vector<std::string>{"0f0,65535", "4c5,0", "0f0,65535", "1n9,0"}));
    // The trailers come from the new table, the stream dictionary and the old table.
    EXPECT_EQ(r.Events.Trailers.size(), 3u);
}
