/*
 * Tests the run log. Opening a log folder moves each numbered log one number older and starts an
 * empty file as number 1. Each written line gets a time stamp, an indent that depends on whether
 * it is an error line, and a CR LF ending, and two threads writing at once never tear a line. Each
 * test gets a fresh temporary folder from TTempFolderTest. LogFilePath maps a folder and a number
 * to the path that both OpenRunLog and the checks use. A failed write, or opening a log in a
 * folder that does not exist, is raised as ELumoraError.
 */
#include "Log.h"

#include "AppTestSupport.h"
#include "LumoraError.h"

#include <set>
#include <thread>

namespace lumora {
namespace {

using testing::HasTimeStamp;
using testing::LogLines;
using testing::ReadFile;
using testing::WriteFile;

class LogTest : public testing::TTempFolderTest
{
  protected:
    std::filesystem::path LogFolder() const { return Folder() / "Log"; }
    // Uses the same numbering as OpenRunLog, so a test can place file n before the call and read
    // it back afterwards.
    std::filesystem::path LogN(int n) const { return LogFilePath(LogFolder(), n); }
};

TEST_F(LogTest, StartShiftsEveryLogOneRunOlder)
{
    struct Case
    {
        // Numbers of the files written before OpenRunLog runs; each file holds the text "run n".
        std::vector<int> Present;
        // Which old log each file holds afterwards (0: new and empty; absent: no file).
        std::vector<std::pair<int, int>> Expected;
        // Numbers that must not exist after the call.
        std::vector<int> Absent;
    };
    // Ten is the limit. With files 1 to 10 present, the old 10 is dropped and 11 never appears. A
    // gap stays a gap: 1 and 3 become 2 and 4, and 3 is left absent. A lone 10 is dropped rather
    // than moved to 11.
    const Case cases[] = {
        {{1}, {{1, 0}, {2, 1}}, {3}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}, {8, 7}, {9, 8}, {10, 9}},
         {11}},
        {{1, 3}, {{1, 0}, {2, 1}, {4, 3}}, {3, 5}},
        {{10}, {{1, 0}}, {2, 10, 11}},
        {{}, {{1, 0}}, {2}},
    };
    for (const Case& c : cases) {
        // Every case starts from nothing. An empty Present leaves the folder missing, so
        // OpenRunLog must create it.
        std::filesystem::remove_all(LogFolder());
        if (!c.Present.empty())
            std::filesystem::create_directory(LogFolder());
        for (int n : c.Present)
            WriteFile(LogN(n), "run " + std::to_string(n));

        const auto log = OpenRunLog(LogFolder());
        EXPECT_EQ(log->Path(), LogN(1));
        for (const auto& [n, old] : c.Expected) {
            ASSERT_TRUE(std::filesystem::exists(LogN(n))) << n;
            // An old value of 0 marks this run's fresh log, which must still be empty right after
            // opening.
            EXPECT_EQ(ReadFile(LogN(n)), old == 0 ? "" : "run " + std::to_string(old)) << n;
        }
        for (int n : c.Absent)
            EXPECT_FALSE(std::filesystem::exists(LogN(n))) << n;
    }
}

TEST_F(LogTest, OpenRunLogMakesMissingParentFolders)
{
    // None of these nested folders exist yet, so every level must be created.
    const auto nested = Folder() / "state" / "folivex" / "Log";
    const auto log = OpenRunLog(nested);
    EXPECT_TRUE(std::filesystem::is_regular_file(LogFilePath(nested, 1)));
}

TEST_F(LogTest, LinesCarryTimeStampGapAndCrLf)
{
    TLog log(Folder() / "log1.txt");
    log.WriteLine("plain line");
    log.WriteErrorLine("error line");
    log.WriteLine("");
    // After the time stamp, WriteLine indents four spaces and WriteErrorLine two, and an empty
    // line still gets its indent.
    const std::string expected[] = {"    plain line", "  error line", "    "};
    const std::string text = ReadFile(Folder() / "log1.txt");
    // The line ending is checked on the raw text, before LogLines splits it.
    ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
    const auto lines = LogLines(Folder() / "log1.txt");
    ASSERT_EQ(lines.size(), 3u);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string rest;
        ASSERT_TRUE(HasTimeStamp(lines[i], rest)) << lines[i];
        EXPECT_EQ(rest, expected[i]);
    }
}

TEST_F(LogTest, CreateKeepsAnExistingFile)
{
    WriteFile(Folder() / "log1.txt", "kept\r\n");
    TLog log(Folder() / "log1.txt");
    log.WriteLine("more");
    // Only the first six bytes are compared: the earlier content must stay in front, so
    // constructing TLog must not truncate the file.
    EXPECT_EQ(ReadFile(Folder() / "log1.txt").substr(0, 6), "kept\r\n");
}

TEST_F(LogTest, TwoThreadsNeverInterleaveWithinALine)
{
    TLog log(Folder() / "log1.txt");
    constexpr int kLinesPerThread = 2000;
    // Long lines widen the window in which two unsynchronized writes could mix.
    const std::string texts[] = {std::string(300, 'a') + " first",
                                 std::string(300, 'b') + " second"};
    auto writer = [&log](const std::string& text) {
        for (int i = 0; i < kLinesPerThread; ++i)
            (i % 2 == 0) ? log.WriteLine(text) : log.WriteErrorLine(text);
    };
    std::thread first(writer, texts[0]);
    std::thread second(writer, texts[1]);
    first.join();
    second.join();

    const auto lines = LogLines(Folder() / "log1.txt");
    ASSERT_EQ(lines.size(), size_t(2 * kLinesPerThread));
    const std::set<std::string> whole = {"    " + texts[0], "  " + texts[0], "    " + texts[1],
                                         "  " + texts[1]};
    for (const std::string& text : lines) {
        std::string rest;
        // A torn or mixed line would match none of the four whole texts in the set.
        ASSERT_TRUE(HasTimeStamp(text, rest) && whole.count(rest)) << text;
    }
}

TEST_F(LogTest, AWriteThatFailsIsRaised)
{
    std::filesystem::create_directory(Folder() / "gone");
    TLog log(Folder() / "gone" / "log1.txt");
    // The folder is removed after construction, so only the later write can fail.
    std::filesystem::remove_all(Folder() / "gone");
    EXPECT_THROW(log.WriteLine("lost"), ELumoraError);
    // Unlike OpenRunLog, TLog does not create a missing folder, so construction itself throws.
    EXPECT_THROW(TLog(Folder() / "missing" / "log1.txt"), ELumoraError);
}

} // namespace
} // namespace lumora
