#include "Startup.h"

#include "AppTestSupport.h"

#include <stdexcept>

namespace lumora {
namespace {

using testing::HasTimeStamp;
using testing::LogLines;
using testing::WriteFile;
namespace fs = std::filesystem;

class StartupTest : public testing::TTempFolderTest
{
  protected:
    TProgramFolders Folders() const
    {
        return MakeProgramFolders(Folder(), true,
                                  [](std::string_view) { return std::optional<std::string>(); });
    }
};

TEST_F(StartupTest, AStartRotatesAndWritesTheTenLineBlock)
{
    fs::create_directories(Folder() / "Log");
    WriteFile(Folder() / "Log" / "log1.txt", "previous run\r\n");
    {
        TAppSession session(Folders(), 1024, 768);
        EXPECT_EQ(session.Log().Path(), Folder() / "Log" / "log1.txt");
    }
    EXPECT_EQ(testing::ReadFile(Folder() / "Log" / "log2.txt"), "previous run\r\n");
    const auto lines = LogLines(Folder() / "Log" / "log1.txt");
    ASSERT_EQ(lines.size(), 10u);
    const std::string rule = "    " + std::string(69, '=');
    std::string rest;
    ASSERT_TRUE(HasTimeStamp(lines[0], rest));
    EXPECT_EQ(rest, rule);
    ASSERT_TRUE(HasTimeStamp(lines[5], rest));
    EXPECT_EQ(rest, "    Metrics:         1024 X 768");
    ASSERT_TRUE(HasTimeStamp(lines[8], rest));
    EXPECT_EQ(rest, rule);
    ASSERT_TRUE(HasTimeStamp(lines[9], rest));
    EXPECT_EQ(rest, "    ");
}

TEST_F(StartupTest, AnEscapedErrorBecomesTwoErrorLines)
{
    TAppSession session(Folders(), 0, 0);
    const int code = session.Run([]() -> int { throw std::runtime_error("no window"); }, 3);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(session.Run([] { return 0; }, 3), 0);
    const auto lines = LogLines(session.Log().Path());
    ASSERT_EQ(lines.size(), 12u);
    std::string rest;
    ASSERT_TRUE(HasTimeStamp(lines[10], rest));
    EXPECT_EQ(rest, "  " + std::string(kStartupErrorPrefix) + "no window");
    ASSERT_TRUE(HasTimeStamp(lines[11], rest));
    EXPECT_EQ(rest, "  no window");
}

} // namespace
} // namespace lumora
