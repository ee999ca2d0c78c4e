/*
 * Table-driven tests of the text and page-list helpers. They cover splitting UTF-16 text into
 * UTF-8 pieces, expanding and complementing page lists, parsing a name pattern into stem,
 * separator and counter, and building output file names. MakeNamingValues feeds MakeOutputName, so
 * the naming tests check the two together. In the same way, ListedPageSpans feeds SpansToListText
 * and ComplementSpans. Bad numbers and oversized ranges are expected as ELumoraError with a known
 * message fragment. File names must come back byte for byte after passing through the text type.
 */
#include "LumoraUtils.h"

#include "LumoraError.h"
#include "LumoraExtra.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace lumora {
namespace {

using TList = std::vector<TBytes>;

// An empty piece is dropped only when a delimiter follows it. The trailing piece is kept even when
// empty, so ",a,,b," gives a, b and one empty string, and empty input gives a single empty piece.
TEST(SplitTextTest, DropsEmptyPiecesBeforeDelimitersKeepsTheRest)
{
    struct Case
    {
        TText Text;
        TText Delimiter;
        TList Expected;
    };
    const Case cases[] = {
        {u"a,b", u",", {"a", "b"}},
        {u",a,,b,", u",", {"a", "b", ""}},
        {u"", u",", {""}},
        {u"a--b--", u"--", {"a", "b", ""}},
        // An empty delimiter must not loop forever.
        {u"abc", u"", {"abc"}},
        {u"\u00e9,\u4e2d", u",", {"\xC3\xA9", "\xE4\xB8\xAD"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitText(c.Text, c.Delimiter), c.Expected);
}

// Ranges expand in ascending order, and a descending range such as 9-5 gives nothing. Single items
// are kept exactly as typed, including duplicates, order and non-numbers such as x. Whitespace
// around the whole text is trimmed, but spaces inside it stay, as in " 4". Range bounds are read
// as integers, so "1 - 3" still expands, and a third range part is ignored, so 1-3-7 gives 1 to 3.
// A missing lower bound (-5) yields 5, while a missing upper bound (5-) is an error.
TEST(ParsePageListTest, ExpandsRangesKeepsSingleItemsAsTyped)
{
    struct Case
    {
        const char* Text;
        TList Expected;
    };
    const Case cases[] = {
        {"1,3,5-9", {"1", "3", "5", "6", "7", "8", "9"}},
        {"-5", {"5"}},
        {"1,,3,", {"1", "3"}},
        {"5,3,3,1-2", {"5", "3", "3", "1", "2"}},
        {"9-5", {}},
        {"1-3-7", {"1", "2", "3"}},
        {"x", {"x"}},
        {" \t2 , 4\r\n", {"2 ", " 4"}},
        {"1 - 3", {"1", "2", "3"}},
        {"", {}},
        {"7-7", {"7"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParsePageList(c.Text), c.Expected) << c.Text;
}

// Each message is matched as a substring. 99999999999 is too large to read as an integer, and 0x1
// is not accepted as a number. The size check rejects a range before it is expanded.
TEST(ParsePageListTest, RejectsBadRangeBoundsAndHugeRanges)
{
    struct Case
    {
        const char* Text;
        const char* Message;
    };
    const Case cases[] = {
        {"5-", "'' is not a valid integer value"},
        {"a-3", "'a' is not a valid integer value"},
        {"1,2-b", "'b' is not a valid integer value"},
        {"1-99999999999", "'99999999999' is not a valid integer value"},
        {"0x1-3", "'0x1' is not a valid integer value"},
        // Would otherwise allocate two billion items.
        {"1-2000000000", "names more than"},
    };
    for (const Case& c : cases) {
        try {
            ParsePageList(c.Text);
            // ADD_FAILURE records the failure but lets the loop go on, so the remaining cases
            // still run.
            ADD_FAILURE() << c.Text << " was accepted";
        } catch (const ELumoraError& error) {
            EXPECT_NE(std::string(error.what()).find(c.Message), std::string::npos)
                << c.Text << ": " << error.what();
        }
    }
}

// The result is a comma list of the pages from 1 to PageCount that the text does not name. For
// example, 2,4-5 with 6 pages leaves 1,3,6. Duplicates, pages beyond the count and descending
// ranges remove nothing, and a zero or negative count gives an empty string.
TEST(ComplementPageListTest, ListsThePagesNotNamed)
{
    struct Case
    {
        const char* Text;
        int32_t PageCount;
        const char* Expected;
    };
    const Case cases[] = {
        {"2,4-5", 6, "1,3,6"}, {"1-3", 3, ""},          {"", 3, "1,2,3"},  {"7,8", 3, "1,2,3"},
        {"3,3,1", 4, "2,4"},   {"1 , 3", 3, "2"},       {"9-5", 2, "1,2"}, {"1", 0, ""},
        {"1", -4, ""},         {"1-9", 12, "10,11,12"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComplementPageList(c.Text, c.PageCount), c.Expected) << c.Text;
}

TEST(ComplementPageListTest, AnItemThatIsNoNumberIsAConversionError)
{
    // An item x is an error here, although ParsePageList keeps it.
    EXPECT_THROW(ComplementPageList("2,x", 3), ELumoraError);
    EXPECT_THROW(ComplementPageList("5-", 3), ELumoraError);
}

// The stem is cleared even when parsing fails. Separator and counter keep their old values only
// when no first group closes, as with abc and {A. Once a stem is read, the separator becomes _ and
// the counter PageId unless a second group replaces them. An empty separator stays _. {A}x{B keeps
// x as its separator but returns false because the second brace never closes. Whitespace around
// the pattern is trimmed, while spaces inside the separator are kept.
TEST(ParseNamePatternTest, SplitsStemSeparatorAndCounter)
{
    struct Case
    {
        TText Pattern;
        bool Result;
        TText Stem;
        TText Separator;
        TText Counter;
    };
    // Separator and counter start as "#" and "00" so that kept values show.
    const Case cases[] = {
        {u"{BaseName}_{000}", true, u"BaseName", u"_", u"000"},
        {u"{X}{0000}", true, u"X", u"_", u"0000"},
        {u" \t{A} - {PageId}\r\n", true, u"A", u" - ", u"PageId"},
        {u"abc", false, u"", u"#", u"00"},
        {u"{A", false, u"", u"#", u"00"},
        {u"{A}-B", false, u"A", u"_", u"PageId"},
        {u"{A}x{B", false, u"A", u"x", u"PageId"},
        {u"}{A}", true, u"", u"_", u"A"},
        {u"{A}-}{9{", true, u"A", u"-}", u""},
    };
    for (const Case& c : cases) {
        TText stem = u"old", separator = u"#", counter = u"00";
        EXPECT_EQ(ParseNamePattern(c.Pattern, stem, separator, counter), c.Result);
        EXPECT_EQ(stem, c.Stem);
        EXPECT_EQ(separator, c.Separator);
        EXPECT_EQ(counter, c.Counter);
    }
}

// A counter made of digits sets the minimum width: 001 pads 4 to 004, and 1000 is kept whole. A
// counter of PageId, in any letter case, prints the plain number. A negative number means there is
// a single output: the counter text is kept as given and no .pdf is added. The separator arrives
// as UTF-8 bytes and ends up as text.
TEST(MakeOutputNameTest, PadsTheCounterToItsWidth)
{
    struct Case
    {
        int32_t Number;
        TText Stem;
        TText CounterText;
        const char* Separator;
        TText Expected;
    };
    const Case cases[] = {
        {1, u"Report", u"001", "_", u"Report_001.pdf"},
        {4, u"Report", u"001", "_", u"Report_004.pdf"},
        {1000, u"Report", u"001", "_", u"Report_1000.pdf"},
        {12, u"R", u"PageId", "_", u"R_12.pdf"},
        {3, u"R", u"pageid", "-", u"R-3.pdf"},
        {7, u"R", u"1", "", u"R7.pdf"},
        {-1, u"Report", u"001", "_", u"Report_001"},
        {2, u"\u00c4", u"01", "\xC3\xBC", u"\u00c4\u00fc02.pdf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeOutputName(c.Number, c.Stem, c.CounterText, c.Separator), c.Expected);
}

// {BaseName}, in any letter case, becomes the source's file name without its last extension, so
// my.report.pdf gives my.report. Any other stem is used as written, and an empty stem becomes
// FileName. CounterText holds the first counter as it will print (001, 01 or 1), and an empty
// counter counts like PageId. Because of that, the single-output name built with -1 equals the
// first of the numbered names.
TEST(MakeNamingValuesTest, NamesTheOutputsOfAPattern)
{
    struct Case
    {
        TText Pattern;
        TText Source;
        TText FirstOfMany;
        TText Single;
    };
    const Case cases[] = {
        {u"{BaseName}_{000}", u"/docs/Report.pdf", u"Report_001.pdf", u"Report_001.pdf"},
        {u"{BaseName}_{PageId}", u"/docs/Report.pdf", u"Report_1.pdf", u"Report_1.pdf"},
        {u"{basename}-{00}", u"my.report.pdf", u"my.report-01.pdf", u"my.report-01.pdf"},
        {u"{X}{0000}", u"/docs/Report.pdf", u"X_0001.pdf", u"X_0001.pdf"},
        {u"{}_{000}", u"/docs/Report.pdf", u"FileName_001.pdf", u"FileName_001.pdf"},
        {u"{Part}_{}", u"/docs/Report.pdf", u"Part_1.pdf", u"Part_1.pdf"},
    };
    for (const Case& c : cases) {
        TNamingTokens tokens;
        TNamingValues values;
        MakeNamingValues(c.Pattern, c.Source, tokens, values);
        EXPECT_EQ(MakeOutputName(1, values.Stem, values.CounterText, values.Separator),
                  c.FirstOfMany);
        EXPECT_EQ(MakeOutputName(-1, values.Stem, values.CounterText, values.Separator) + u".pdf",
                  c.Single);
    }
}

TEST(MakeNamingValuesTest, APatternWithoutBracesKeepsSeparatorAndCounter)
{
    TNamingTokens tokens;
    TNamingValues values;
    // The pattern with braces succeeds first, so the values below show what the failed call leaves
    // behind.
    EXPECT_TRUE(MakeNamingValues(u"{A}-{00}", u"Report.pdf", tokens, values));
    EXPECT_FALSE(MakeNamingValues(u"abc", u"Report.pdf", tokens, values));
    // The failed pattern still replaces the stem with FileName, but separator and counter stay
    // from the previous call.
    EXPECT_EQ(values.Stem, u"FileName");
    EXPECT_EQ(values.Separator, "-");
    EXPECT_EQ(values.CounterText, u"01");
    EXPECT_EQ(MakeOutputName(3, values.Stem, values.CounterText, values.Separator),
              u"FileName-03.pdf");
}

// Both list modes read a list alike: descending and open ranges, numbers beyond the document.
TEST(ListedPageSpansTest, ReadsRangesEitherWayAndOpenOnes)
{
    struct Case
    {
        const char* Text;
        int32_t PageCount;
        const char* Listed;     // SpansToListText of the spans
        const char* Complement; // of the same spans
    };
    // Spans are clipped to the pages from 1 to PageCount. A start past the end, or page 0, names
    // nothing, and an open range such as 3- runs to the last page. Overlapping ranges merge into
    // one span. The largest int32 used as an open start yields no span.
    const Case cases[] = {
        {"5-3", 11, "3-5", "1-2,6-11"},
        {"3-", 11, "3-11", "1-2"},
        {"12", 11, "", "1-11"},
        {"0", 11, "", "1-11"},
        {"1,3,5-9", 11, "1,3,5-9", "2,4,10-11"},
        {" 2 - 4 ,, 4-6", 11, "2-6", "1,7-11"},
        {"20-", 11, "", "1-11"},
        {"9-20", 11, "9-11", "1-8"},
        {"1-3", 3, "1-3", ""},
        {"2147483647-", 5, "", "1-5"},
    };
    for (const Case& c : cases) {
        const std::vector<TPageSpan> spans = ListedPageSpans(c.Text, c.PageCount);
        EXPECT_EQ(SpansToListText(spans), c.Listed) << c.Text;
        EXPECT_EQ(SpansToListText(ComplementSpans(spans, c.PageCount)), c.Complement) << c.Text;
    }
}

TEST(ListedPageSpansTest, PartsThatAreNoNumbersAreErrors)
{
    // Unlike ParsePageList, a leading dash, a third range part and a non-number are all rejected
    // here.
    for (const char* text : {"2,x", "-3", "1-2-3", "1-x", "a-"})
        EXPECT_THROW(ListedPageSpans(text, 10), ELumoraError) << text;
}

TEST(FileNameToTextTest, KeepsTheBytesOfNamesThatAreNotUtf8)
{
    const std::string names[] = {"Report.pdf", "\xC3\xA9t\xC3\xA9.pdf", "\xE9t\xE9.pdf",
                                 "a\xC3(\xF0\x9F\x98\x80\xED\xA0\x80.pdf", "\xFE\xFFx.pdf"};
    for (const std::string& name : names)
        EXPECT_EQ(FileNameBytes(FileNameToText(name)), name) << name;
    // Latin-1 "été" shows with replacement characters, UTF-8 "été" as itself.
    EXPECT_EQ(TextToUtf8(FileNameToText("\xE9t\xE9")), "\xEF\xBF\xBDt\xEF\xBF\xBD");
    EXPECT_EQ(FileNameToText("\xC3\xA9t\xC3\xA9"), u"\u00E9t\u00E9");
}

TEST(UnsafeOutputNameTextTest, RefusesNamesThatLeaveTheFolder)
{
    // The explicit length 7 keeps the embedded NUL, which would otherwise end the literal. A
    // non-empty result is the reason for refusing the name.
    for (const TText& name : {TText(u"../x_001.pdf"), TText(u"a/b.pdf"), TText(u".."), TText(u"."),
                              TText(u"a\0b.pdf", 7)})
        EXPECT_FALSE(UnsafeOutputNameText(name).empty()) << TextToUtf8(name);
    // A name that only begins with two dots is not a parent reference and must pass.
    for (const TText& name : {TText(u"..x_001.pdf"), TText(u"Report_001.pdf")})
        EXPECT_TRUE(UnsafeOutputNameText(name).empty()) << TextToUtf8(name);
}

} // namespace
} // namespace lumora
