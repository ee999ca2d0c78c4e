#include "AppTestSupport.h"
#include "Lumora.h"
#include "LumoraError.h"
#include "LumoraExtra.h"
#include "LumoraUtils.h"
#include "SplitTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>

namespace lumora {
namespace {

namespace fs = std::filesystem;
using testing::WriteFile;

// A PDF file of `pageCount` pages printing "Page n", with an outline whose items are (title,
// level, page) in reading order; level 1 items hang under the outline root, deeper ones under
// the item before them one level up.
std::string OutlinedPdf(int pageCount, const std::vector<std::tuple<std::string, int, int>>& items)
{
    std::vector<std::string> bodies;
    const int firstItem = 5 + 2 * pageCount; // after the outline root
    std::string kids;
    for (int i = 0; i < pageCount; ++i)
        kids += std::to_string(4 + 2 * i) + " 0 R ";
    bodies.push_back(
        "<< /Type /Catalog /Pages 2 0 R" +
        (items.empty() ? std::string() : " /Outlines " + std::to_string(firstItem - 1) + " 0 R") +
        " >>");
    bodies.push_back("<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(pageCount) +
                     " >>");
    bodies.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 1; i <= pageCount; ++i) {
        bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 200 ] /Resources << "
                         "/Font << /F1 3 0 R >> >> /Contents " +
                         std::to_string(5 + 2 * (i - 1)) + " 0 R >>");
        const std::string content = "BT /F1 24 Tf 20 100 Td (Page " + std::to_string(i) + ") Tj ET";
        bodies.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                         content + "\nendstream");
    }
    // Parent of each item: the nearest earlier item one level up (the root: -1).
    const size_t n = items.size();
    std::vector<int> parent(n, -1);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i; j-- > 0;)
            if (std::get<1>(items[j]) == std::get<1>(items[i]) - 1) {
                parent[i] = int(j);
                break;
            }
    const auto number = [&](int item) { return std::to_string(firstItem + item) + " 0 R"; };
    std::vector<std::vector<int>> children(n + 1);
    for (size_t i = 0; i < n; ++i)
        children[size_t(parent[i] + 1)].push_back(int(i));
    const auto links = [&](int slot) {
        const auto& list = children[size_t(slot)];
        return list.empty() ? std::string()
                            : " /First " + number(list.front()) + " /Last " + number(list.back()) +
                                  " /Count " + std::to_string(list.size());
    };
    bodies.push_back("<< /Type /Outlines" + links(0) + " >>");
    for (size_t i = 0; i < n; ++i) {
        const auto& siblings = children[size_t(parent[i] + 1)];
        const auto at = std::find(siblings.begin(), siblings.end(), int(i)) - siblings.begin();
        std::string body =
            "<< /Title (" + std::get<0>(items[i]) + ") /Parent " +
            (parent[i] < 0 ? std::to_string(firstItem - 1) + " 0 R" : number(parent[i])) +
            links(int(i) + 1) + " /Dest [ " + std::to_string(4 + 2 * (std::get<2>(items[i]) - 1)) +
            " 0 R /Fit ]";
        if (at > 0)
            body += " /Prev " + number(siblings[size_t(at - 1)]);
        if (size_t(at + 1) < siblings.size())
            body += " /Next " + number(siblings[size_t(at + 1)]);
        bodies.push_back(body + " >>");
    }
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < bodies.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const size_t offset : offsets) {
        char entry[21];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

class TQuietReporter : public ISplitReporter
{
  public:
    bool AskPassword(const TText&, TBytes&) override { return false; }
    void ShowMessage(const TText& text, TMessageKind) override
    {
        m_messages += TextToUtf8(text) + "\n";
    }
    void Progress(int) override {}
    void Done(const TText&) override {}
    std::string m_messages;
};

// Pages: 7. Two items on page 2, pages 1 before the first item, titles needing cleaning and
// titles equal once cleaned.
const std::vector<std::tuple<std::string, int, int>> kBook = {
    {"Intro", 1, 2},     {"Part: A/B", 1, 2}, {"Chapter?", 1, 4},
    {"Section 1", 2, 5}, {"Chapter*", 1, 6},  {"Deep", 2, 7},
};

class BookmarkSplitTest : public testing::TTempFolderTest
{
  protected:
    void SetUp() override
    {
        TTempFolderTest::SetUp();
        InitializeLumoraLibrary();
        fs::create_directories(Folder() / "in");
        fs::create_directories(Folder() / "out");
        fs::create_directories(Folder() / "run");
    }

    fs::path Source(const std::vector<std::tuple<std::string, int, int>>& items,
                    const std::string& name = "Book.pdf")
    {
        const fs::path path = Folder() / "in" / name;
        const int pages = 7;
        WriteFile(path, OutlinedPdf(pages, items));
        return path;
    }

    TSplitRequest Request(const fs::path& source, TSplitMode mode, const TText& pattern)
    {
        return testing::SplitRequestFor(source, Folder() / "out", mode, pattern);
    }

    // Every output: name, page count and its outline as "title@page" items.
    std::map<std::string, std::pair<int, std::string>> Outputs()
    {
        std::map<std::string, std::pair<int, std::string>> outputs;
        for (const auto& entry : fs::directory_iterator(Folder() / "out")) {
            TLumora library;
            EXPECT_EQ(library.LoadFromFile(entry.path().string()), 1);
            std::string outline;
            for (const TLumoraOutlineItem& item : library.GetOutline())
                outline += item.Title + "@" + std::to_string(item.Page) + " ";
            outputs[entry.path().filename().string()] = {library.GetPageCount(), outline};
        }
        return outputs;
    }
};

TEST_F(BookmarkSplitTest, OneFilePerBookmarkOfTheLevel)
{
    using TOutputs = std::map<std::string, std::pair<int, std::string>>;
    struct Case
    {
        int32_t Level;
        TOutputs Outputs;
    };
    const Case cases[] = {
        {1,
         {{"Book_1.pdf", {1, ""}},
          {"Book_Intro.pdf", {2, "Intro@1 Part: A/B@1 "}},
          {"Book_Chapter_.pdf", {2, "Chapter?@1 Section 1@2 "}},
          {"Book_Chapter_ (2).pdf", {2, "Chapter*@1 Deep@2 "}}}},
        {2,
         {{"Book_1.pdf", {1, ""}},
          {"Book_Intro.pdf", {2, "Intro@1 Part: A/B@1 "}},
          {"Book_Chapter_.pdf", {1, "Chapter?@1 "}},
          {"Book_Section 1.pdf", {1, "Chapter?@0 Section 1@1 "}},
          {"Book_Chapter_ (2).pdf", {1, "Chapter*@1 "}},
          {"Book_Deep.pdf", {1, "Chapter*@0 Deep@1 "}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Level);
        fs::remove_all(Folder() / "out");
        fs::create_directories(Folder() / "out");
        TSplitRequest request =
            Request(Source(kBook), TSplitMode::SplitBookmarks, u"{BaseName}_{Title}");
        request.BookmarkLevel = c.Level;
        TQuietReporter reporter;
        EXPECT_EQ(RunSplitJob(request, reporter), TSplitOutcome::Written) << reporter.m_messages;
        EXPECT_EQ(Outputs(), c.Outputs);
    }
}

TEST_F(BookmarkSplitTest, WithoutBookmarksNothingIsWritten)
{
    TQuietReporter reporter;
    EXPECT_EQ(RunSplitJob(Request(Source({}), TSplitMode::SplitBookmarks, u"{BaseName}_{Title}"),
                          reporter),
              TSplitOutcome::NothingToWrite);
    EXPECT_NE(reporter.m_messages.find("has no bookmarks"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(Folder() / "out"));
}

TEST_F(BookmarkSplitTest, NavigationCanBeLeftOut)
{
    TSplitRequest request = Request(Source(kBook), TSplitMode::SplitEvery, u"{BaseName}_{000}");
    request.PagesPerFile = 4;
    request.KeepNavigation = false;
    TQuietReporter reporter;
    ASSERT_EQ(RunSplitJob(request, reporter), TSplitOutcome::Written);
    EXPECT_EQ(Outputs(), (std::map<std::string, std::pair<int, std::string>>{
                             {"Book_001.pdf", {4, ""}}, {"Book_002.pdf", {3, ""}}}));
    fs::remove_all(Folder() / "out");
    fs::create_directories(Folder() / "out");
    request.KeepNavigation = true;
    ASSERT_EQ(RunSplitJob(request, reporter), TSplitOutcome::Written);
    EXPECT_EQ(Outputs(), (std::map<std::string, std::pair<int, std::string>>{
                             {"Book_001.pdf", {4, "Intro@2 Part: A/B@2 Chapter?@4 "}},
                             {"Book_002.pdf", {3, "Chapter?@0 Section 1@1 Chapter*@2 Deep@3 "}}}));
}

TEST_F(BookmarkSplitTest, SplitBeforeListedPages)
{
    TSplitRequest request = Request(Source({}), TSplitMode::SplitBefore, u"{BaseName}_{000}");
    request.RangeText = "3,4,7";
    TQuietReporter reporter;
    ASSERT_EQ(RunSplitJob(request, reporter), TSplitOutcome::Written);
    EXPECT_EQ(Outputs(),
              (std::map<std::string, std::pair<int, std::string>>{{"Book_001.pdf", {2, ""}},
                                                                  {"Book_002.pdf", {1, ""}},
                                                                  {"Book_003.pdf", {3, ""}},
                                                                  {"Book_004.pdf", {1, ""}}}));
    // Lists that do not fit the document stop the run before anything is written.
    for (const char* list : {"3,2", "8", "x"}) {
        SCOPED_TRACE(list);
        fs::remove_all(Folder() / "out");
        fs::create_directories(Folder() / "out");
        request.RangeText = list;
        EXPECT_THROW(RunSplitJob(request, reporter), ELumoraError);
        EXPECT_TRUE(fs::is_empty(Folder() / "out"));
    }
}

TEST_F(BookmarkSplitTest, CommandLine)
{
    const fs::path book = Source(kBook);
    const auto cli = [this](std::vector<std::string> args) {
        args.insert(args.begin(), FOLIVEX_CLI_PATH);
        return testing::RunProgram(args, Folder() / "run");
    };
    const std::string out = (Folder() / "out").string();
    testing::TRun run = cli({"info", "--bookmarks", book.string()});
    ASSERT_EQ(run.Code, 0) << run.Err;
    EXPECT_NE(run.Out.find("Bookmarks:\n  Intro  (page 2)\n  Part: A/B  (page 2)\n  Chapter?  "
                           "(page 4)\n    Section 1  (page 5)\n  Chapter*  (page 6)\n    Deep  "
                           "(page 7)\n"),
              std::string::npos)
        << run.Out;

    run = cli({"split", "--bookmarks", "2", "--pattern", "{Title}_{PageId}", "--out", out,
               book.string()});
    ASSERT_EQ(run.Code, 0) << run.Err;
    EXPECT_TRUE(fs::exists(Folder() / "out" / "Section 1_4.pdf")) << run.Out;
    EXPECT_TRUE(fs::exists(Folder() / "out" / "1_1.pdf")) << run.Out;

    struct Case
    {
        std::vector<std::string> Args;
        int Code;
    };
    const Case cases[] = {
        {{"split", "--bookmarks", Source({}, "Plain.pdf").string()}, 4},
        {{"split", "--before", "4,2", book.string()}, 1},
        {{"split", "--before", "9", "--out", out, book.string()}, 1},
        {{"split", "--bookmarks", "0", book.string()}, 1},
        {{"split", "--bookmarks", "--before", "2", book.string()}, 1},
        {{"split", "--before", "2,5", "--no-bookmarks", "--overwrite", "--out", out, book.string()},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args[1] + " " + c.Args[2]);
        EXPECT_EQ(cli(c.Args).Code, c.Code);
    }
}

} // namespace
} // namespace lumora
