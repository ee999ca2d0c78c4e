// What the user reads when a name pattern or a counter will not give the names expected, when
// a write fails, and a document's dates.

#include "AppTestSupport.h"
#include "LumoraExtra.h"
#include "NamingAdvice.h"
#include "PdfDateText.h"
#include "WriteFailureText.h"

#include <cerrno>
#include <cstring>

namespace lumora {
namespace {

namespace fs = std::filesystem;

// Only a pattern with two brace groups reports unused text. Surrounding whitespace does not count,
// and a third group such as {more} counts as trailing text. A pattern with a single group, like
// chap_{BaseName}, reports empty pieces, as abc does.
TEST(NamingAdviceTest, TextOutsideTheTwoBraceGroupsIsNamed)
{
    struct Case
    {
        const char16_t* Pattern;
        const char16_t* Before;
        const char16_t* After;
    };
    const Case cases[] = {
        {u"{BaseName}_{000}", u"", u""},
        {u"  {BaseName}-{PageId}  ", u"", u""},
        {u"chap_{BaseName}_{000}", u"chap_", u""},
        {u"{BaseName}_{000}_final", u"", u"_final"},
        {u"x{BaseName}_{000}.pdf", u"x", u".pdf"},
        {u"{BaseName}_{000}{more}", u"", u"{more}"},
        // Not of the pattern's form at all: told otherwise.
        {u"abc", u"", u""},
        {u"chap_{BaseName}", u"", u""},
    };
    for (const Case& c : cases) {
        const TUnusedPatternText unused = UnusedPatternText(c.Pattern);
        EXPECT_EQ(unused.Before, c.Before) << TextToUtf8(c.Pattern);
        EXPECT_EQ(unused.After, c.After) << TextToUtf8(c.Pattern);
    }
    const std::string warning =
        TextToUtf8(UnusedPatternWarning(u"chap_{BaseName}_{000}_final", u"Report_001.pdf"));
    EXPECT_NE(warning.find("'chap_' before the first {"), std::string::npos) << warning;
    EXPECT_NE(warning.find("'_final' after the last }"), std::string::npos) << warning;
    EXPECT_NE(warning.find("{stem}separator{counter}"), std::string::npos) << warning;
    EXPECT_NE(warning.find("Report_001.pdf"), std::string::npos) << warning;
    // A pattern with nothing extra produces no warning at all.
    EXPECT_TRUE(UnusedPatternWarning(u"{BaseName}_{000}", u"Report_001.pdf").empty());
}

// A warning appears when FileCount needs more digits than the counter pads to. With 001, 999 files
// fit but 2415 do not, and the message names the last name that fits, the first one that breaks
// the order, and a counter wide enough: {0000} for 2415 files, or {000} for 100 files with 01.
TEST(NamingAdviceTest, MoreFilesThanTheCounterHoldsAreToldWithTheWiderCounter)
{
    struct Case
    {
        int32_t FileCount;
        const char16_t* CounterText;
        const char* Expected; // empty: no warning
    };
    const Case cases[] = {
        {999, u"001", ""},
        {2415, u"001", "after Report_999.pdf come Report_1000.pdf"},
        {100, u"01", "{000}"},
        {2415, u"001", "{0000}"},
        // A one-digit counter ({0}, {PageId}) pads nothing and promises no order.
        {50, u"1", ""},
    };
    for (const Case& c : cases) {
        const std::string warning =
            TextToUtf8(CounterWidthWarning(c.FileCount, u"Report", c.CounterText, "_"));
        // An empty Expected, detected by its first character, means no warning may appear.
        if (*c.Expected == '\0')
            EXPECT_TRUE(warning.empty()) << c.FileCount << ": " << warning;
        else
            EXPECT_NE(warning.find(c.Expected), std::string::npos) << warning;
    }
}

// Dates follow the PDF form D:YYYYMMDDHHmmSS with an optional zone, and the D: prefix is optional.
// Missing month, day or time parts take their earliest value, so D:2023 gives 2023-01-01 00:00:00.
// Z reads as +00:00, a zone without minutes gets :00, and a date without a zone shows none.
// Anything that does not parse, such as month 13 or a digit count ending mid-field, is returned
// unchanged.
TEST(PdfDateTextTest, DatesReadAsPeopleWriteThem)
{
    struct Case
    {
        const char* Date;
        const char* Readable;
    };
    const Case cases[] = {
        {"D:20230120164927+00'00'", "2023-01-20 16:49:27 +00:00"},
        {"D:20230120164927-05'30'", "2023-01-20 16:49:27 -05:30"},
        {"D:20230120164927+02'00", "2023-01-20 16:49:27 +02:00"},
        {"D:20230120164927+02", "2023-01-20 16:49:27 +02:00"},
        {"D:20230120164927Z", "2023-01-20 16:49:27 +00:00"},
        {"D:20230120164927Z00'00'", "2023-01-20 16:49:27 +00:00"},
        {"D:20230120164927", "2023-01-20 16:49:27"},
        {"20230120164927", "2023-01-20 16:49:27"},
        {"D:2023", "2023-01-01 00:00:00"},
        {"D:202301201649", "2023-01-20 16:49:00"},
        // Not dates: shown as they are.
        {"", ""},
        {"yesterday", "yesterday"},
        {"D:20231320", "D:20231320"},
        {"D:20230120164927+0x", "D:20230120164927+0x"},
        {"D:2023012016492", "D:2023012016492"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadablePdfDate(c.Date), c.Readable) << c.Date;
}

class WriteFailureReasonTest : public testing::TTempFolderTest
{
};

// The parent folders are probed to recover the system's error text: a missing folder gives ENOENT,
// a file in place of a folder gives ENOTDIR, and a folder where the file should go gives EISDIR.
TEST_F(WriteFailureReasonTest, TheSystemsReasonIsFoundFromTheFolder)
{
    fs::create_directories(Folder() / "in-the-way.pdf");
    testing::WriteFile(Folder() / "plain-file", "x");
    EXPECT_EQ(WriteFailureReason(Folder() / "missing" / "a.pdf", 0), std::strerror(ENOENT));
    EXPECT_EQ(WriteFailureReason(Folder() / "plain-file" / "a.pdf", 0), std::strerror(ENOTDIR));
    EXPECT_EQ(WriteFailureReason(Folder() / "in-the-way.pdf", 0), std::strerror(EISDIR));
    // A folder that takes files: only the saved errno can tell.
    EXPECT_EQ(WriteFailureReason(Folder() / "a.pdf", ENOSPC), std::strerror(ENOSPC));
    // With a folder that accepts files and no saved errno, there is no reason to give, so the
    // result is empty.
    EXPECT_EQ(WriteFailureReason(Folder() / "a.pdf", 0), "");
    // The check leaves nothing behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(Folder()), fs::directory_iterator()), 2);
}

} // namespace
} // namespace lumora
