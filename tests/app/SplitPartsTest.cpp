#include "SplitParts.h"

#include "Lumora.h"
#include "LumoraError.h"
#include "LumoraExtra.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

std::vector<TPageSpan> Spans(const std::vector<TSplitPart>& parts)
{
    std::vector<TPageSpan> spans;
    for (const TSplitPart& part : parts)
        spans.push_back(part.Pages);
    return spans;
}

TEST(SplitParts, BookmarkPartsRunFromItemToItem)
{
    // Pages: 10. Items in reading order.
    const std::vector<TLumoraOutlineItem> outline = {
        {"Preface", 1, 3},   {"Contents", 1, 3}, {"Chapter 1", 1, 5},
        {"1.1", 2, 5},       {"1.2", 2, 7},      {"Nowhere", 1, 0},
        {"Chapter 2", 1, 9}, {"2.1", 2, 10},     {"Beyond", 1, 11},
    };
    struct Case
    {
        int32_t Level;
        std::vector<TSplitPart> Parts;
    };
    const Case cases[] = {
        // Pages before the first item come first, untitled; two items on one page make one
        // part named after the first; an item without page and one past the end are left out.
        {1, {{{1, 2}, ""}, {{3, 4}, "Preface"}, {{5, 8}, "Chapter 1"}, {{9, 10}, "Chapter 2"}}},
        {2,
         {{{1, 2}, ""},
          {{3, 4}, "Preface"},
          {{5, 6}, "Chapter 1"},
          {{7, 8}, "1.2"},
          {{9, 9}, "Chapter 2"},
          {{10, 10}, "2.1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Level);
        EXPECT_EQ(BookmarkParts(outline, c.Level, 10), c.Parts);
    }
    EXPECT_TRUE(BookmarkParts({}, 1, 10).empty());
    EXPECT_TRUE(BookmarkParts({{"Deep", 3, 2}}, 2, 10).empty());
    // Items out of page order are taken in page order.
    EXPECT_EQ(Spans(BookmarkParts({{"B", 1, 4}, {"A", 1, 1}}, 1, 6)),
              (std::vector<TPageSpan>{{1, 3}, {4, 6}}));
}

TEST(SplitParts, BeforePagesListsAreAscendingPageNumbers)
{
    struct Case
    {
        const char* Text;
        std::vector<int32_t> Pages; // empty: an error
    };
    const Case cases[] = {
        {"5,12,30", {5, 12, 30}},
        {" 5 , 12 ", {5, 12}},
        {"1", {1}},
        {"12,5", {}},
        {"5,5", {}},
        {"0,3", {}},
        {"x", {}},
        {"", {}},
        {"5,,6", {}},
        {"5-9", {}},
        {"-5", {}},
        {"99999999999", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        std::string error;
        EXPECT_EQ(ParseBeforePages(c.Text, error), c.Pages);
        EXPECT_EQ(error.empty(), !c.Pages.empty());
    }
    EXPECT_EQ(Spans(BeforePageParts({5, 12, 30}, 40)),
              (std::vector<TPageSpan>{{1, 4}, {5, 11}, {12, 29}, {30, 40}}));
    EXPECT_EQ(Spans(BeforePageParts({1, 3}, 3)), (std::vector<TPageSpan>{{1, 2}, {3, 3}}));
    EXPECT_THROW(BeforePageParts({2, 41}, 40), ELumoraError);
}

TEST(SplitParts, TitlesAreMadeSafeForFileNames)
{
    struct Case
    {
        std::string Title;
        std::string Safe;
    };
    const std::string euro = "\xE2\x82\xAC"; // 3 bytes of UTF-8
    std::string euros;
    for (int i = 0; i < 50; ++i)
        euros += euro;
    const Case cases[] = {
        {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {"  Intro. . ", "Intro"},
        {"Tab\tand\nline\x7F", "Tab and line"},
        {"...", ""},
        {"", ""},
        {"CON", "CON_"},
        {"nul.txt", "nul.txt_"},
        {"COM1", "COM1_"},
        {"Console", "Console"},
        // 150 bytes: cut to 120, a whole number of characters.
        {euros, euros.substr(0, 120)},
        {"a" + euros, "a" + euros.substr(0, 117)},
        {std::string(130, 'x') + ".", std::string(120, 'x')},
        {std::string(119, 'x') + " y", std::string(119, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        EXPECT_EQ(TextToUtf8(SafeFileTitle(c.Title)), c.Safe);
    }
}

TEST(SplitParts, PartNamesUseTheTitleOrTheNumberAndDifferFromEachOther)
{
    const TText title(kTitleToken);
    EXPECT_EQ(TextToUtf8(MakePartName(3, "Intro", u"Book", title, "_")), "Book_Intro.pdf");
    EXPECT_EQ(TextToUtf8(MakePartName(3, " ", u"Book", title, "_")), "Book_3.pdf");
    EXPECT_EQ(TextToUtf8(MakePartName(3, "A/B", title, u"000", "-")), "A_B-003.pdf");
    EXPECT_EQ(TextToUtf8(MakePartName(3, "Intro", u"Book", u"000", "_")), "Book_003.pdf");
    // Modes without titles read the token as the number.
    EXPECT_EQ(TextToUtf8(MakeOutputName(2, u"Book", title, "_")), "Book_2.pdf");
    EXPECT_EQ(TextToUtf8(MakeOutputName(-1, u"Book", title, "_")), "Book_1");

    std::vector<TText> names = {u"Intro.pdf", u"Intro.pdf", u"intro.PDF", u"Intro (2).pdf"};
    MakeNamesUnique(names);
    std::vector<std::string> utf8;
    for (const TText& name : names)
        utf8.push_back(TextToUtf8(name));
    EXPECT_EQ(utf8, (std::vector<std::string>{"Intro.pdf", "Intro (3).pdf", "intro (4).PDF",
                                              "Intro (2).pdf"}));
}

} // namespace
} // namespace lumora
