#include "ShellUtils.h"

#include "AppTestSupport.h"
#include "FolivexLimits.h"

#include <chrono>
#include <thread>

namespace lumora {
namespace {

using testing::ReadFile;
using testing::WriteFile;
namespace fs = std::filesystem;

class ShellUtilsTest : public testing::TTempFolderTest
{
};

TEST_F(ShellUtilsTest, ReadUrlSettingFindsHelpPageInSectionUrl)
{
    struct Case
    {
        const char* Config; // nullptr: no file
        const char* Expected;
    };
    const Case cases[] = {
        {nullptr, "default"},
        {"[URL]\nHelpPage=https://example.test/help\n", "https://example.test/help"},
        {"[url]\r\nhelppage = https://example.test/y \r\n", "https://example.test/y"},
        {"[Other]\nHelpPage=a\n[URL]\nOther=b\n", "default"},
        {"[URL]\nHelpPage=\"https://example.test/a b\"\n", "https://example.test/a b"},
        {"\xEF\xBB\xBF[URL]\nHelpPage=first\nHelpPage=second\n", "first"},
        {"; comment\n[URL]\n;HelpPage=no\nHelpPage=yes", "yes"},
        {"[URL]\nHelpPage=\n", ""},
        {"HelpPage=outside\n", "default"},
    };
    const fs::path config = Folder() / "URL.cfg";
    for (const Case& c : cases) {
        fs::remove(config);
        if (c.Config)
            WriteFile(config, c.Config);
        EXPECT_EQ(ReadUrlSetting(config, "HelpPage", "default"), c.Expected)
            << (c.Config ? c.Config : "(no file)");
    }
}

TEST_F(ShellUtilsTest, HelpPageAddressFallsBackToTheBuiltInOne)
{
    EXPECT_EQ(HelpPageAddress(Folder() / "URL.cfg"), DefaultHelpAddress());
    EXPECT_FALSE(DefaultHelpAddress().empty());
    WriteFile(Folder() / "URL.cfg", "[URL]\nHelpPage=https://example.test/own\n");
    EXPECT_EQ(HelpPageAddress(Folder() / "URL.cfg"), "https://example.test/own");
}

TEST_F(ShellUtilsTest, OpenInBrowserHandsTheAddressOverAsOneArgument)
{
    // A stand-in browser that records its arguments, one per line, after their count.
    const fs::path launcher = Folder() / "browser.sh";
    const fs::path record = Folder() / "arguments.txt";
    WriteFile(launcher, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + record.string() +
                            ".part\"\nmv \"" + record.string() + ".part\" \"" + record.string() +
                            "\"\n");
    fs::permissions(launcher, fs::perms::owner_all);
    const std::string address =
        "https://example.test/a b?q=1&r=$(touch " + (Folder() / "pwned").string() + ");x";

    ASSERT_TRUE(OpenInBrowser(address, launcher.string()));
    for (int i = 0; i < 500 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadFile(record), "1\n" + address + "\n");
    EXPECT_FALSE(fs::exists(Folder() / "pwned"));
}

TEST_F(ShellUtilsTest, OpenInBrowserFailsWhenNothingCanStart)
{
    EXPECT_FALSE(OpenInBrowser("https://example.test/", (Folder() / "no-browser").string()));
    EXPECT_FALSE(OpenInBrowser("", "/bin/true"));
}

TEST_F(ShellUtilsTest, DeleteFolderTreeRemovesReadOnlyEntriesButNeverFollowsLinks)
{
    const fs::path outside = Folder() / "outside";
    fs::create_directories(outside / "inner");
    WriteFile(outside / "keep.txt", "keep");
    WriteFile(outside / "inner" / "keep.txt", "keep");

    const fs::path root = Folder() / "Temp";
    fs::create_directories(root / "Report" / "deeper");
    WriteFile(root / "readonly.txt", "x");
    fs::permissions(root / "readonly.txt", fs::perms::owner_read);
    WriteFile(root / "Report" / "Report_1.jpg", "x");
    WriteFile(root / "Report" / "deeper" / "c.txt", "x");
    fs::permissions(root / "Report" / "deeper", fs::perms::owner_read | fs::perms::owner_exec);
    fs::create_directory_symlink(outside, root / "link-to-folder");
    fs::create_directory_symlink(outside, root / "Report" / "link-to-folder");
    fs::create_symlink(outside / "keep.txt", root / "link-to-file");
    fs::create_symlink(Folder() / "nowhere", root / "dangling");

    EXPECT_TRUE(DeleteFolderTree(root.string() + "/"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
    EXPECT_EQ(ReadFile(outside / "keep.txt"), "keep");
    EXPECT_EQ(ReadFile(outside / "inner" / "keep.txt"), "keep");
}

TEST_F(ShellUtilsTest, DeleteFolderTreeOnOtherThanAFolder)
{
    EXPECT_TRUE(DeleteFolderTree(Folder() / "missing"));

    WriteFile(Folder() / "file.txt", "x");
    EXPECT_FALSE(DeleteFolderTree(Folder() / "file.txt"));
    EXPECT_TRUE(fs::exists(Folder() / "file.txt"));

    // A link in the folder's place goes; what it points to stays.
    fs::create_directory(Folder() / "target");
    WriteFile(Folder() / "target" / "keep.txt", "keep");
    fs::create_directory_symlink(Folder() / "target", Folder() / "Temp");
    EXPECT_TRUE(DeleteFolderTree(Folder() / "Temp"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Folder() / "Temp")));
    EXPECT_EQ(ReadFile(Folder() / "target" / "keep.txt"), "keep");

    EXPECT_FALSE(DeleteFolderTree(""));
    EXPECT_FALSE(DeleteFolderTree("/"));
}

TEST_F(ShellUtilsTest, DeleteFolderTreeStopsAtTheDepthLimit)
{
    fs::path deepest = Folder() / "Temp";
    for (int i = 0; i <= kMaxFolderDepth; ++i)
        deepest /= "d";
    fs::create_directories(deepest);
    EXPECT_FALSE(DeleteFolderTree(Folder() / "Temp"));
    EXPECT_TRUE(fs::exists(Folder() / "Temp"));
}

} // namespace
} // namespace lumora
