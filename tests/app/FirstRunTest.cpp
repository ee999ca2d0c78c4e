// A new user's first hour: the scripts build only what runs, the programs take paths from the
// user's folder, the install puts a valid desktop entry in place, and folivex-cli's messages
// explain what happened.

#include "AppTestSupport.h"
#include "PdfTemplate.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

namespace lumora {
namespace {

namespace fs = std::filesystem;
using testing::HaveTool;
using testing::ReadFile;
using testing::TRun;
using testing::WriteFile;

// Runs `args` in the folder `cwd` (see RunProgram).
TRun RunIn(const fs::path& cwd, const std::vector<std::string>& args, const fs::path& scratch,
           const std::vector<std::string>& env = {})
{
    // scratch is RunProgram's folder argument and cwd becomes the child's working folder, so
    // relative arguments resolve from cwd.
    return testing::RunProgram(args, scratch, env, cwd);
}

// A PDF of `pageCount` empty pages; `info` is put into the trailer's /Info dictionary.
std::string PagesPdf(int pageCount, const std::string& info = {})
{
    // Object 3 is the /Info dictionary and pages start at object 4, so 5 pages give kids 4 to 8.
    // With the default empty `info`, object 3 is an empty dictionary.
    std::string kids;
    for (int i = 0; i < pageCount; ++i)
        kids += std::to_string(4 + i) + " 0 R ";
    std::string text = "%PDF-1.4\n"
                       "{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
                       "{{obj 2 0}} << /Type /Pages /Kids [ " +
                       kids + "] /Count " + std::to_string(pageCount) +
                       " >> endobj\n"
                       "{{obj 3 0}} << " +
                       info + " >> endobj\n";
    for (int i = 0; i < pageCount; ++i)
        text += "{{obj " + std::to_string(4 + i) +
                " 0}} << /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 200 ] >> endobj\n";
    text += "{{xref}}trailer\n<< /Size {{size}} /Root 1 0 R /Info 3 0 R >>\nstartxref\n"
            "{{startxref}}\n%%EOF\n";
    return test::TPdfTemplate::Build(text);
}

class FirstRunTest : public testing::TTempFolderTest
{
  protected:
    void SetUp() override
    {
        TTempFolderTest::SetUp();
        // Each test starts with user/docs/Report.pdf of 5 pages and an empty user/parts, and runs
        // its commands from user.
        fs::create_directories(Scratch());
        fs::create_directories(User() / "docs");
        fs::create_directories(User() / "parts");
        WriteFile(User() / "docs" / "Report.pdf", PagesPdf(5));
    }

    fs::path Scratch() const { return Folder() / "scratch"; }
    // The user's own folder, where commands are run from.
    fs::path User() const { return Folder() / "user"; }

    TRun Cli(std::vector<std::string> args, const std::vector<std::string>& env = {})
    {
        args.insert(args.begin(), FOLIVEX_CLI_PATH);
        return RunIn(User(), args, Scratch(), env);
    }

    // run.sh printing what it would run, from the user's folder.
    TRun DryRunScript(std::vector<std::string> args, const std::vector<std::string>& env = {})
    {
        // run.sh comes from the source tree but runs in the user's folder. FOLIVEX_RUN_DRY=1 is
        // appended to the caller's entries, so a test's own environment stays in effect.
        args.insert(args.begin(), std::string(LUMORA_SOURCE_DIR) + "/run.sh");
        std::vector<std::string> withDry = env;
        withDry.push_back("FOLIVEX_RUN_DRY=1");
        return RunIn(User(), args, Scratch(), withDry);
    }

    std::vector<std::string> Names(const fs::path& folder) const
    {
        std::vector<std::string> names;
        // With no error_code this throws if the folder is missing. The names are sorted so they
        // compare against a fixed list.
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(FirstRunTest, RelativePathsAreTheUsersOwn)
{
    // Both --out and the source are relative to user, and stdout echoes the output paths in that
    // same relative form.
    const TRun run = Cli({"split", "--every", "2", "--out", "parts", "docs/Report.pdf"});
    ASSERT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(Names(User() / "parts"),
              (std::vector<std::string>{"Report_001.pdf", "Report_002.pdf", "Report_003.pdf"}));
    EXPECT_EQ(run.Out, "parts/Report_001.pdf\nparts/Report_002.pdf\nparts/Report_003.pdf\n");

    // run.sh hands the arguments over untouched and starts the program in the user's folder.
    const TRun script = DryRunScript({"cli", "split", "--every", "2", "--out", ".", "docs/R.pdf"});
    ASSERT_EQ(script.Code, 0) << script.Err;
    // The dry run must show the arguments exactly as given, and an "in:" line with the user folder
    // in canonical form, so symlinks in the temporary path do not break the match.
    EXPECT_NE(script.Out.find("/build/src/app/folivex-cli split --every 2 --out . docs/R.pdf\n"),
              std::string::npos)
        << script.Out;
    EXPECT_NE(script.Out.find("in: " + fs::canonical(User()).string() + "\n"), std::string::npos)
        << script.Out;
}

TEST_F(FirstRunTest, RunScriptBuildsOnlyTheProgramsAndTheTestScriptEverything)
{
    // For no arguments, for "cli --help" and for "install", the printed cmake --build must name a
    // build folder, a -j job count and exactly the two program targets.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"cli", "--help"}, {"install"}}) {
        const TRun script = DryRunScript(args);
        ASSERT_EQ(script.Code, 0) << script.Err;
        std::smatch build;
        ASSERT_TRUE(std::regex_search(script.Out, build, std::regex("run: cmake --build ([^\n]*)")))
            << script.Out;
        EXPECT_TRUE(std::regex_match(build[1].str(),
                                     std::regex(R"(\S+/build -j\d+ --target folivex folivex-cli)")))
            << build[1];
    }
    // ./test.sh builds every target: its cmake --build names none.
    const std::string testScript = ReadFile(std::string(LUMORA_SOURCE_DIR) + "/test.sh");
    std::smatch build;
    // test.sh is read as text. Its first "cmake --build build" line must carry no --target, so it
    // builds every target.
    ASSERT_TRUE(std::regex_search(testScript, build, std::regex("cmake --build build [^\n]*")));
    EXPECT_EQ(build.str().find("--target"), std::string::npos) << build.str();
}

TEST_F(FirstRunTest, InstallPutsTheProgramsAValidDesktopEntryAndTheIcon)
{
    // The default prefix is the user's ~/.local; a relative one is taken from the user's folder.
    const TRun defaultPrefix = DryRunScript({"install"}, {"HOME=/home/ann"});
    EXPECT_NE(defaultPrefix.Out.find("--prefix /home/ann/.local\n"), std::string::npos)
        << defaultPrefix.Out;
    const TRun relativePrefix = DryRunScript({"install", "opt"});
    EXPECT_NE(relativePrefix.Out.find("--prefix " + fs::canonical(User()).string() + "/opt\n"),
              std::string::npos)
        << relativePrefix.Out;

    const fs::path prefix = Folder() / "prefix";
    // A real install of the build into a temporary prefix, run from the user folder. The installed
    // CLI must answer --version.
    const TRun install = RunIn(
        User(), {"cmake", "--install", FOLIVEX_BINARY_DIR, "--prefix", prefix.string()}, Scratch());
    ASSERT_EQ(install.Code, 0) << install.Out << install.Err;
    EXPECT_TRUE(fs::exists(prefix / "bin" / "folivex-cli"));
    const TRun version =
        RunIn(User(), {(prefix / "bin" / "folivex-cli").string(), "--version"}, Scratch());
    EXPECT_EQ(version.Code, 0);
#ifdef FOLIVEX_WINDOW_BUILT
    EXPECT_TRUE(fs::exists(prefix / "bin" / "folivex"));
    const fs::path entry = prefix / "share" / "applications" / "folivex.desktop";
    ASSERT_TRUE(fs::exists(entry));
    const std::string text = ReadFile(entry);
    EXPECT_NE(text.find("\nExec=folivex %f\n"), std::string::npos);
    EXPECT_NE(text.find("\nMimeType=application/pdf;\n"), std::string::npos);
    EXPECT_NE(text.find("\nIcon=folivex\n"), std::string::npos);
    EXPECT_TRUE(
        fs::exists(prefix / "share" / "icons" / "hicolor" / "scalable" / "apps" / "folivex.svg"));
    // A missing validator skips only after the other checks have run. The validator must exit 0
    // and print nothing, so messages printed with exit 0 also fail the test.
    if (!HaveTool("desktop-file-validate"))
        GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is not installed";
    const TRun validate = RunIn(User(), {"desktop-file-validate", entry.string()}, Scratch());
    EXPECT_EQ(validate.Code, 0) << validate.Out << validate.Err;
    EXPECT_EQ(validate.Out + validate.Err, "");
#endif
}

TEST_F(FirstRunTest, PatternTextThatNoNameUsesIsNamed)
{
    struct Case
    {
        const char* Pattern;
        const char* Unused;
    };
    // Text before the first { or after the last } goes into no name. Report_001.pdf is still
    // written, and stderr names the ignored text and suggests the {stem}separator{counter} form.
    const Case cases[] = {
        {"chap_{BaseName}_{000}", "'chap_' before the first {"},
        {"{BaseName}_{000}_final", "'_final' after the last }"},
    };
    for (const Case& c : cases) {
        // &c - cases is the case's index, so the cases write into parts/0 and parts/1.
        const std::string out = "parts/" + std::to_string(&c - cases);
        fs::create_directories(User() / out);
        const TRun run = Cli(
            {"split", "--extract", "1", "--pattern", c.Pattern, "--out", out, "docs/Report.pdf"});
        EXPECT_EQ(run.Code, 0) << run.Err;
        EXPECT_EQ(run.Out, out + "/Report_001.pdf\n");
        EXPECT_NE(run.Err.find(c.Unused), std::string::npos) << run.Err;
        EXPECT_NE(run.Err.find("{stem}separator{counter}"), std::string::npos) << run.Err;
    }
    // A separator between the two fields is text the names use, so this pattern draws no warning.
    const TRun plain = Cli({"split", "--extract", "1", "--pattern", "{BaseName}-{000}", "--out",
                            "parts", "docs/Report.pdf"});
    EXPECT_EQ(plain.Code, 0) << plain.Err;
    EXPECT_EQ(plain.Err, "");
}

TEST_F(FirstRunTest, MoreFilesThanTheCounterHoldsAreToldOnce)
{
    WriteFile(User() / "docs" / "Long.pdf", PagesPdf(12));
    // With {0}, one digit pads nothing, and with {00} twelve numbers fit, so neither run prints
    // anything. The two runs differ in separator, so their names do not clash in parts.
    const TRun run = Cli({"split", "--every", "1", "--pattern", "{BaseName}_{0}", "--out", "parts",
                          "docs/Long.pdf"});
    ASSERT_EQ(run.Code, 0) << run.Err;
    // One digit pads nothing: no warning. Two digits for 12 files fit.
    EXPECT_EQ(run.Err, "");
    const TRun narrow = Cli({"split", "--every", "1", "--pattern", "{BaseName}-{00}", "--out",
                             "parts", "docs/Long.pdf"});
    ASSERT_EQ(narrow.Code, 0) << narrow.Err;
    EXPECT_EQ(narrow.Err, "");
    // 101 files overflow two digits. The single stderr line shows the name that follows
    // Longer_99.pdf and suggests {000}.
    WriteFile(User() / "docs" / "Longer.pdf", PagesPdf(101));
    const TRun over = Cli({"split", "--every", "1", "--pattern", "{BaseName}_{00}", "--out",
                           "parts", "docs/Longer.pdf"});
    ASSERT_EQ(over.Code, 0) << over.Err;
    EXPECT_NE(over.Err.find("after Longer_99.pdf come Longer_100.pdf"), std::string::npos)
        << over.Err;
    EXPECT_NE(over.Err.find("{000}"), std::string::npos) << over.Err;
    EXPECT_EQ(std::count(over.Err.begin(), over.Err.end(), '\n'), 1) << over.Err;
}

TEST_F(FirstRunTest, AWriteFailureCarriesTheSystemsReason)
{
    // A folder where the second file goes, to be replaced: the rename onto it fails, even for
    // root.
    fs::create_directories(User() / "parts" / "Report_002.pdf");
    // --every 2 on 5 pages writes three files, and the second lands on the directory. The exit-5
    // message for that path ends with strerror(EISDIR).
    const TRun run =
        Cli({"split", "--every", "2", "--overwrite", "--out", "parts", "docs/Report.pdf"});
    EXPECT_EQ(run.Code, 5);
    EXPECT_NE(run.Err.find("parts/Report_002.pdf' could not be written: " +
                           std::string(std::strerror(EISDIR))),
              std::string::npos)
        << run.Err;
}

TEST_F(FirstRunTest, AProtectedSourcesPartsAreSaidToBeUnprotected)
{
    if (!HaveTool("qpdf"))
        GTEST_SKIP() << "qpdf is not installed";
    const fs::path secret = User() / "docs" / "Secret.pdf";
    // qpdf runs from the user folder, so the relative docs/Report.pdf resolves there. The copy
    // gets 128-bit encryption with a user password.
    ASSERT_EQ(RunIn(User(),
                    {"qpdf", "--allow-weak-crypto", "--encrypt", "user", "owner", "128", "--",
                     "docs/Report.pdf", secret.string()},
                    Scratch())
                  .Code,
              0);
    // --every 5 on 5 pages gives one file. stderr must hold exactly one line, saying the outputs
    // are not protected.
    const TRun run = Cli({"split", "--every", "5", "--out", "parts", "docs/Secret.pdf"},
                         {"FOLIVEX_PASSWORD=user"});
    ASSERT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
    EXPECT_NE(run.Err.find("'docs/Secret.pdf' is protected, the files written from it are not"),
              std::string::npos)
        << run.Err;
    fs::create_directories(User() / "plain");
    // A split of the plain source prints nothing on stderr.
    const TRun plain = Cli({"split", "--every", "5", "--out", "plain", "docs/Report.pdf"});
    EXPECT_EQ(plain.Err, "");
}

TEST_F(FirstRunTest, InfoShowsDatesAsPeopleReadThem)
{
    // A creation date with a zero offset, and a modification date with only a date part.
    WriteFile(User() / "docs" / "Dated.pdf",
              PagesPdf(1, "/CreationDate (D:20230120164927+00'00') /ModDate (D:20240302)"));
    const TRun run = Cli({"info", "docs/Dated.pdf"});
    ASSERT_EQ(run.Code, 0) << run.Err;
    // The full date prints with its time and the offset as +00:00. The date-only value gets a
    // midnight time and no offset.
    EXPECT_TRUE(
        std::regex_search(run.Out, std::regex(R"(Created:\s+2023-01-20 16:49:27 \+00:00\n)")))
        << run.Out;
    EXPECT_TRUE(std::regex_search(run.Out, std::regex(R"(Modified:\s+2024-03-02 00:00:00\n)")))
        << run.Out;
}

} // namespace
} // namespace lumora
