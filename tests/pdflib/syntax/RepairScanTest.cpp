// The scan that rebuilds a damaged file's object table: which definitions it finds and keeps,
// what it steps over, the trailer it puts together, object-stream members, and bytes that
// only look like objects.

#include "LumoraFlate.h"
#include "LumoraRepair.h"
#include "PdfTemplate.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace lumora;
using lumora::test::TPdfTemplate;

namespace {

// The numbers the scan keeps, ascending.
std::vector<int32_t> Numbers(const TPDFRepairScanner& scan)
{
    std::vector<int32_t> numbers;
    // Entries() is copied in its own order, so the ascending order the tests compare against has
    // to come from the scanner; nothing is sorted here.
    for (const TRepairEntry& entry : scan.Entries())
        numbers.push_back(entry.Number);
    return numbers;
}

// The text of the definition the scan keeps for `number`.
std::string DefinitionText(const std::string& pdf, const TPDFRepairScanner& scan, int32_t number)
{
    // Find gives nullptr for a number the scan did not keep. A compressed entry has no byte range
    // of its own in the file, so both cases give an empty string.
    const TRepairEntry* entry = scan.Find(number);
    if (!entry || entry->Compressed)
        return {};
    // Offset and Length index the scanned bytes directly, which is why callers pass the same
    // string they gave the scanner.
    return pdf.substr(size_t(entry->Offset), size_t(entry->Length));
}

// The scanner assembles the trailer as text; it is parsed into a dictionary owned by structure,
// and the result is nullptr when that text is not a dictionary.
TPDFDictionary* Trailer(TPDFStructure& structure, const TPDFRepairScanner& scan)
{
    return AsKind<TPDFDictionary>(structure.ParseObject(scan.TrailerText()));
}

// Each case gets a header line in front of it. Scan must return true exactly when at least one
// definition is kept. The rows mark which spellings count: real or signed numbers, object 0,
// numbers at 99999999, generations above 65535, '0obj', and obj glued to a following word or to a
// string are all refused.
TEST(RepairScan, FindsHeadersWhereTheyStand)
{
    struct Case
    {
        const char* Name;
        std::string Body;
        std::vector<int32_t> Expected;
    };
    const Case cases[] = {
        {"plain", "1 0 obj\n(a)\nendobj\n2 0 obj (b) endobj\n", {1, 2}},
        {"header right after endobj", "1 0 obj<<>>endobj2 0 obj[1]endobj", {1, 2}},
        {"line ends of every kind", "1\r0\robj (a) endobj\r\n7 \t 3\r\nobj (b) endobj", {1, 7}},
        {"real and signed numbers are not object numbers",
         "1 0 obj [ 1.5 0 obj -3 0 obj ] endobj",
         {1}},
        {"obj glued to a word is not a keyword", "1 0 objx 2 0 obj (b) endobj", {2}},
        {"object 0 and numbers past the cap", "0 0 obj (a) endobj 99999999 0 obj (b) endobj", {}},
        {"generation past 65535", "3 65536 obj (a) endobj 4 65535 obj (b) endobj", {4}},
        {"no white space before obj", "1 0obj (a) endobj", {}},
        {"only the letter o", "1 0 o (a) 2 0 ob", {}},
        {"obj at the very end", "1 0 obj (a) endobj 2 0 obj", {1, 2}},
        {"obj glued to a string", "1 0 obj(a) endobj", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string pdf = "%PDF-1.4\n" + c.Body;
        TPDFRepairScanner scan(pdf);
        // Scan reports success only when it keeps at least one definition, which is how the
        // empty-expectation rows are checked.
        EXPECT_EQ(scan.Scan(), !c.Expected.empty());
        EXPECT_EQ(Numbers(scan), c.Expected);
    }
}

// Object 2 is defined twice with different generations, and the later definition replaces the
// earlier one. Each kept extent ends where the next header or the xref keyword starts, so the
// superseded text between 1 and 3 belongs to no object.
TEST(RepairScan, LaterDefinitionWinsAndEndsTheExtentBeforeIt)
{
    const std::string pdf = "%PDF-1.4\n"
                            "1 0 obj (one) endobj\n"
                            "2 0 obj (old two) endobj\n"
                            "3 0 obj (three) endobj\n"
                            "2 1 obj (new two) endobj\n"
                            "xref\n0 1\n0000000000 65535 f \ntrailer << /Size 3 >>\n";
    TPDFRepairScanner scan(pdf);
    ASSERT_TRUE(scan.Scan());
    EXPECT_EQ(Numbers(scan), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(scan.Find(2)->Generation, 1);
    EXPECT_EQ(DefinitionText(pdf, scan, 2), "2 1 obj (new two) endobj\n");
    // The superseded definition of 2 is not part of object 1's extent.
    EXPECT_EQ(DefinitionText(pdf, scan, 1), "1 0 obj (one) endobj\n");
    EXPECT_EQ(DefinitionText(pdf, scan, 3), "3 0 obj (three) endobj\n");
}

TEST(RepairScan, StreamDataIsSteppedOver)
{
    struct Case
    {
        const char* Name;
        std::string Length;
    };
    // Data that holds what looks like an object header and even "endstream".
    const std::string data = "5 0 obj (fake) endobj\nendstream\n6 0 obj";
    // The reference names object 9, which the file never defines, so that row covers a stream
    // whose length cannot be used.
    const Case cases[] = {
        {"direct length", std::to_string(data.size())},
        {"length by reference", "9 0 R"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string pdf = "%PDF-1.4\n1 0 obj << /Length " + c.Length + " >>\nstream\n" +
                                data + "\nendstream\nendobj\n2 0 obj (two) endobj\n";
        TPDFRepairScanner scan(pdf);
        ASSERT_TRUE(scan.Scan());
        // Without a usable length the data ends at the first "endstream"; what follows it in
        // the data may then look like an object, but never what came before.
        const std::vector<int32_t> found = Numbers(scan);
        EXPECT_EQ(std::count(found.begin(), found.end(), 5), 0);
        // Object 2 after the real endobj must be found exactly once, neither missed nor doubled by
        // the data in front of it.
        EXPECT_EQ(std::count(found.begin(), found.end(), 2), 1);
    }
    // A stream without "endstream" (the file was cut) hides nothing after it.
    const std::string cut = "%PDF-1.4\n1 0 obj << /Length 999 >>\nstream\nBT ET\n"
                            "2 0 obj (two) endobj\n3 0 obj << >>\nstream\nq Q\n";
    TPDFRepairScanner scan(cut);
    ASSERT_TRUE(scan.Scan());
    // Object 1 claims 999 bytes but the file is far shorter and has no endstream, and object 3 is
    // a stream cut off at the end of the file. All three must be kept anyway.
    EXPECT_EQ(Numbers(scan), (std::vector<int32_t>{1, 2, 3}));
}

// Four objects, two of them catalogs, and only object 1 has a page tree. Each tail adds trailers
// or an XRef stream dictionary. The merged trailer must name the expected root, carry /Info only
// when some trailer gave it, and size itself from the scan.
TEST(RepairScan, TrailerIsMergedAndSizedAndNamesACatalog)
{
    struct Case
    {
        const char* Name;
        std::string Tail;
        int32_t Root;
        bool HasInfo;
    };
    const std::string objects = "%PDF-1.4\n"
                                "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                                "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n"
                                "3 0 obj << /Type /Catalog >> endobj\n"
                                "12 0 obj << /Title (t) >> endobj\n";
    const Case cases[] = {
        {"one trailer", "trailer << /Size 4 /Root 1 0 R /Info 12 0 R /Prev 77 >>\n", 1, true},
        {"the newer trailer adds to the older",
         "trailer << /Root 1 0 R /Info 12 0 R >>\ntrailer << /Size 99 /Prev 5 >>\n", 1, true},
        {"a newer root replaces an older one",
         "trailer << /Root 1 0 R >>\ntrailer << /Root 3 0 R >>\n", 3, false},
        {"no trailer: the catalog with a page tree", "", 1, false},
        {"root names a missing object", "trailer << /Root 40 0 R >>\n", 1, false},
        {"cross-reference stream dictionary",
         "20 0 obj << /Type /XRef /Size 21 /W [1 2 1] /Root 1 0 R /Info 12 0 R /Length 0 >>\n"
         "stream\n\nendstream\nendobj\n",
         1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string pdf = objects + c.Tail;
        TPDFRepairScanner scan(pdf);
        ASSERT_TRUE(scan.Scan());
        TPDFStructure structure;
        const TPDFDictionary* trailer = Trailer(structure, scan);
        ASSERT_NE(trailer, nullptr);
        const auto* root = AsKind<TPDFIndRef>(trailer->GetValue("Root"));
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->RefNumber, c.Root);
        EXPECT_EQ(trailer->IndexOf("Info") >= 0, c.HasInfo);
        // /Size comes from the highest number the scan kept, not from the /Size 4 or /Size 99 the
        // trailers claim.
        EXPECT_EQ(trailer->GetInteger("Size", 0), scan.HighestNumber() + 1);
        // Keys that describe a cross-reference section or stream are left out of the rebuilt
        // trailer.
        for (const char* key : {"Prev", "Type", "W", "Length", "XRefStm"})
            EXPECT_EQ(trailer->IndexOf(key), -1) << key;
    }
}

// An object stream holding objects 3 and 4 (ISO 32000-1 7.5.7), Flate-compressed.
std::string ObjectStream(int number, const std::string& three, const std::string& four)
{
    // ObjectStreamBody writes the number and offset pairs followed by the objects, and sets first
    // to the value used for /First.
    int first = 0;
    const std::string body = TPdfTemplate::ObjectStreamBody({{3, three}, {4, four}}, first);
    // /Length is the size of the compressed data, not of the body.
    const TBytes data = FlateEncode(body);
    return std::to_string(number) + " 0 obj\n<< /Type /ObjStm /N 2 /First " +
           std::to_string(first) + " /Filter /FlateDecode /Length " + std::to_string(data.size()) +
           " >>\nstream\n" + data + "\nendstream\nendobj\n";
}

// A plain 3 stands before object stream 10 and a plain 4 after it. Once the stream is expanded,
// member 3 replaces the older plain 3, while the plain 4 written after the stream beats member 4.
// Position in the file decides, just as it does for plain definitions.
TEST(RepairScan, ObjectStreamMembersCountWhereTheirStreamIs)
{
    const std::string older = "3 0 obj (plain three, older) endobj\n";
    const std::string newer = "4 0 obj (plain four, newer) endobj\n";
    const std::string pdf =
        "%PDF-1.5\n1 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n" + older +
        ObjectStream(10, "<< /Type /Catalog /Pages 1 0 R >>", "(member four)") + newer;
    TPDFRepairScanner scan(pdf);
    ASSERT_TRUE(scan.Scan());
    ASSERT_TRUE(scan.HasObjectStreams());
    // Before expansion the entries for 3 and 4 are the plain ones, so the number list is the same
    // on both sides of ExpandObjectStreams; only the entry kinds change.
    EXPECT_EQ(Numbers(scan), (std::vector<int32_t>{1, 3, 4, 10}));
    scan.ExpandObjectStreams();
    ASSERT_TRUE(scan.Expanded());
    EXPECT_EQ(Numbers(scan), (std::vector<int32_t>{1, 3, 4, 10}));
    const TRepairEntry* three = scan.Find(3);
    ASSERT_NE(three, nullptr);
    EXPECT_TRUE(three->Compressed);
    EXPECT_EQ(three->StreamNumber, 10);
    // StreamIndex counts members from 0, and 3 is the first pair in the stream.
    EXPECT_EQ(three->StreamIndex, 0);
    EXPECT_FALSE(scan.Find(4)->Compressed);
    EXPECT_EQ(DefinitionText(pdf, scan, 4), newer);
    // No trailer: the catalog is found inside the object stream.
    TPDFStructure structure;
    // With no trailer in the file, the catalog is searched among all entries, members included, so
    // member 3 becomes the root.
    const auto* root = AsKind<TPDFIndRef>(Trailer(structure, scan)->GetValue("Root"));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->RefNumber, 3);
}

// Each stream is unreadable in its own way: data that is not Flate, an /N far beyond its index, a
// /First past the data, and a member numbered as the stream itself. Expansion must leave stream 10
// as a plain entry and add no number above 10.
TEST(RepairScan, ObjectStreamsThatCannotBeRead)
{
    struct Case
    {
        const char* Name;
        std::string Stream;
    };
    const Case cases[] = {
        {"not compressed data", "10 0 obj << /Type /ObjStm /N 2 /First 8 /Filter /FlateDecode "
                                "/Length 5 >>\nstream\nabcde\nendstream\nendobj\n"},
        {"N claims more than the index holds",
         "10 0 obj << /Type /ObjStm /N 1000000 /First 4 /Length 9 >>\nstream\n3 0 (x)\n"
         "endstream\nendobj\n"},
        {"First past the data", "10 0 obj << /Type /ObjStm /N 1 /First 900 /Length 7 >>\nstream\n"
                                "3 0 (x)\nendstream\nendobj\n"},
        {"member claims the stream's own number",
         "10 0 obj << /Type /ObjStm /N 1 /First 5 /Length 8 >>\nstream\n10 0 (x)\nendstream\n"
         "endobj\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string pdf = "%PDF-1.5\n1 0 obj (one) endobj\n" + c.Stream;
        TPDFRepairScanner scan(pdf);
        ASSERT_TRUE(scan.Scan());
        scan.ExpandObjectStreams();
        const TRepairEntry* stream = scan.Find(10);
        ASSERT_NE(stream, nullptr);
        // The stream keeps its own plain entry even when its data claims that number for a member.
        EXPECT_FALSE(stream->Compressed);
        for (const TRepairEntry& entry : scan.Entries())
            EXPECT_LE(entry.Number, 10);
    }
}

// The hook passed to ExpandObjectStreams is called once per object stream, with its number, before
// the members are taken, and it may replace the raw data. Stream 11 is turned into garbage, so
// member 3 stays with stream 10.
TEST(RepairScan, DecryptHookSeesEveryObjectStream)
{
    const std::string pdf = "%PDF-1.5\n" + ObjectStream(10, "(three)", "(four)") +
                            ObjectStream(11, "(three again)", "(four again)");
    TPDFRepairScanner scan(pdf);
    ASSERT_TRUE(scan.Scan());
    std::vector<int32_t> seen;
    scan.ExpandObjectStreams([&seen](TPDFStream* stream, int32_t number, int32_t) {
        seen.push_back(number);
        // A key that does not fit leaves garbage: no members.
        if (number == 11)
            stream->SetRawData("garbage");
    });
    EXPECT_EQ(seen, (std::vector<int32_t>{10, 11}));
    ASSERT_NE(scan.Find(3), nullptr);
    EXPECT_EQ(scan.Find(3)->StreamNumber, 10);
    // Again without the hook: the later stream now gives its members.
    scan.ExpandObjectStreams();
    EXPECT_EQ(scan.Find(3)->StreamNumber, 11);
}

// None of these inputs holds a definition the scan accepts: empty, a header alone, bare obj
// keywords, obj after 100000 blanks, and a trailer whose root is never defined. Scan must fail and
// keep nothing.
TEST(RepairScan, GarbageAndEmptyInput)
{
    for (const std::string& bytes :
         {std::string(), std::string("%PDF-1.4\n"), std::string("obj obj obj"),
          std::string(100000, ' ') + "obj", std::string("trailer << /Root 1 0 R >>")}) {
        TPDFRepairScanner scan(bytes);
        EXPECT_FALSE(scan.Scan());
        EXPECT_TRUE(scan.Entries().empty());
    }
}

} // namespace
