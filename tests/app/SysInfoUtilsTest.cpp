#include "SysInfoUtils.h"

#include "AppTestSupport.h"
#include "Log.h"
#include "ShellUtils.h"

#include <cstdlib>

namespace lumora {
namespace {

using testing::HasTimeStamp;
using testing::LogLines;

TEST(SysInfoParsingTest, OsReleasePrettyName)
{
    struct Case
    {
        const char* Text;
        const char* Expected;
    };
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Fedora Linux 39'\r\n", "Fedora Linux 39"},
        {"PRETTY_NAME=Alpine", "Alpine"},
        {"PRETTY_NAME=\"Say \\\"hi\\\"\"\n", "Say \"hi\""},
        {"MY_PRETTY_NAME=\"no\"\nNAME=x\n", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OsReleasePrettyName(c.Text), c.Expected) << c.Text;
}

TEST(SysInfoParsingTest, MemTotalInMegabytes)
{
    struct Case
    {
        const char* Text;
        uint64_t Expected;
    };
    const Case cases[] = {
        {"MemTotal:       16303952 kB\nMemFree:  1 kB\n", 15921},
        {"MemFree:  1 kB\nMemTotal: 2048 kB\n", 2},
        {"MemTotal: 1023 kB\n", 0},
        {"MemFree: 5 kB\n", 0},
        {"MemTotal: lots\n", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MemTotalMegabytes(c.Text), c.Expected) << c.Text;
}

TEST(SysInfoParsingTest, LocaleNamesInEnglish)
{
    struct Case
    {
        const char* Locale;
        const char* Language;
        const char* Country;
    };
    const Case cases[] = {
        {"de_AT.UTF-8@euro", "German", "Austria"},
        {"en_US.UTF-8", "English", "United States"},
        {"pt_BR", "Portuguese", "Brazil"},
        {"fr.UTF-8", "French", ""},
        {"C", "C", ""},
        {"", "", ""},
        {"xx_YY", "xx", "YY"},
        {"aVeryLongLanguageCode_ABCDEFGHIJKLMNOPQRSTUVWXYZ", "aVeryLongLanguageC",
         "ABCDEFGHIJKLMNOPQR"},
    };
    for (const Case& c : cases) {
        const auto [language, country] = LocaleNames(c.Locale);
        EXPECT_EQ(language, c.Language) << c.Locale;
        EXPECT_EQ(country, c.Country) << c.Locale;
    }
}

class SystemInfoBlockTest : public testing::TTempFolderTest
{
};

TEST_F(SystemInfoBlockTest, TenLinesBetweenTwoRules)
{
    TSystemInfo info;
    info.SystemVersion = "Debian GNU/Linux 12 (bookworm), Linux 6.1.0";
    info.MemoryMB = 15921;
    info.Language = "German";
    info.Country = "Austria";
    info.ScreenWidth = 1920;
    info.ScreenHeight = 1080;
    info.ProgramVersion = "1.0.0.0";
    TLog log(Folder() / "log1.txt");
    WriteSystemInfo(log, info);

    const std::string rule(69, '=');
    const std::string expected[] = {
        rule,
        "System Version:  Debian GNU/Linux 12 (bookworm), Linux 6.1.0",
        "Memory:          15921 MB",
        "Language:        German",
        "Country:         Austria",
        "Metrics:         1920 X 1080",
        "Flash Player:    ",
        "Program Version: 1.0.0.0",
        rule,
        "",
    };
    const auto lines = LogLines(Folder() / "log1.txt");
    ASSERT_EQ(lines.size(), 10u);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string rest;
        ASSERT_TRUE(HasTimeStamp(lines[i], rest)) << lines[i];
        EXPECT_EQ(rest, "    " + expected[i]);
    }
}

TEST(ReadSystemInfoTest, ReadsThisSystem)
{
    const char* saved = std::getenv("LC_ALL");
    const std::string previous = saved ? saved : "";
    ::setenv("LC_ALL", "fr_CH.UTF-8", 1);
    const TSystemInfo info = ReadSystemInfo(800, 600);
    saved ? ::setenv("LC_ALL", previous.c_str(), 1) : ::unsetenv("LC_ALL");

    EXPECT_EQ(info.Language, "French");
    EXPECT_EQ(info.Country, "Switzerland");
    EXPECT_EQ(info.ScreenWidth, 800);
    EXPECT_EQ(info.ScreenHeight, 600);
    EXPECT_GT(info.MemoryMB, 0u);
    EXPECT_NE(info.SystemVersion.find("Linux"), std::string::npos);
    EXPECT_EQ(info.ProgramVersion, FileVersionText(false));
    EXPECT_EQ(FileVersionText(false), FileVersionText(true) + ".0");
}

} // namespace
} // namespace lumora
