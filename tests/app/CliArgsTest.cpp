#include "CliArgs.h"

#include <gtest/gtest.h>
#include <vector>

namespace lumora {
namespace {

TCliParseResult Parse(std::vector<std::string_view> args)
{
    return ParseCliArgs(args);
}

TEST(CliArgsTest, AcceptsEachCommandsOptions)
{
    struct Case
    {
        std::vector<std::string_view> Args;
        TCliCommand Command;
        TSplitMode Mode;
        int32_t PagesPerFile;
        const char* RangeText;
        const char* Pattern;
        const char* Out;
        const char* PasswordFile; // nullptr: none given
        int32_t Dpi;
        int32_t Page;
        int32_t Format;
        const char* Source;
    };
    constexpr const char* kPattern = "{BaseName}_{000}";
    constexpr TSplitMode kEvery = TSplitMode::SplitEvery;
    constexpr int32_t kJpeg = kRenderFormatJpeg;
    const Case cases[] = {
        {{"split", "--every", "3", "Report.pdf"},
         TCliCommand::Split,
         kEvery,
         3,
         "",
         kPattern,
         "",
         nullptr,
         96,
         0,
         kJpeg,
         "Report.pdf"},
        {{"split", "a.pdf", "--extract=5,3,1-2", "--pattern", "{X}{0000}", "--out", "/tmp/o"},
         TCliCommand::Split,
         TSplitMode::ExtractRanges,
         0,
         "5,3,1-2",
         "{X}{0000}",
         "/tmp/o",
         nullptr,
         96,
         0,
         kJpeg,
         "a.pdf"},
        // "--" lets a source name start with a hyphen.
        {{"split", "--remove", "2,4-5", "--password-file", "pw.txt", "--", "--odd.pdf"},
         TCliCommand::Split,
         TSplitMode::RemoveRanges,
         0,
         "2,4-5",
         kPattern,
         "",
         "pw.txt",
         96,
         0,
         kJpeg,
         "--odd.pdf"},
        {{"info", "--password-file=p w", "x.pdf"},
         TCliCommand::Info,
         kEvery,
         0,
         "",
         kPattern,
         "",
         "p w",
         96,
         0,
         kJpeg,
         "x.pdf"},
        {{"thumbs", "--dpi", "1200", "--out", "t", "x.pdf"},
         TCliCommand::Thumbs,
         kEvery,
         0,
         "",
         kPattern,
         "t",
         nullptr,
         1200,
         0,
         kJpeg,
         "x.pdf"},
        {{"split", "--every", "3", "-"},
         TCliCommand::Split,
         kEvery,
         3,
         "",
         kPattern,
         "",
         nullptr,
         96,
         0,
         kJpeg,
         "-"},
        // render: the format by name, else by the output's extension, else JPEG.
        {{"render", "--page", "2", "--dpi", "2400", "--format", "PNG", "--out", "p.jpg", "x.pdf"},
         TCliCommand::Render,
         kEvery,
         0,
         "",
         kPattern,
         "p.jpg",
         nullptr,
         2400,
         2,
         kRenderFormatPng,
         "x.pdf"},
        {{"render", "--page=1", "--out", "dir.v2/Page.BMP", "x.pdf"},
         TCliCommand::Render,
         kEvery,
         0,
         "",
         kPattern,
         "dir.v2/Page.BMP",
         nullptr,
         96,
         1,
         kRenderFormatBmp,
         "x.pdf"},
        {{"render", "--page=1", "--out", "dir.png/page", "x.pdf"},
         TCliCommand::Render,
         kEvery,
         0,
         "",
         kPattern,
         "dir.png/page",
         nullptr,
         96,
         1,
         kJpeg,
         "x.pdf"},
        {{"render", "--format", "bmp", "--page", "7", "--out", "p.png", "x.pdf"},
         TCliCommand::Render,
         kEvery,
         0,
         "",
         kPattern,
         "p.png",
         nullptr,
         96,
         7,
         kRenderFormatBmp,
         "x.pdf"},
    };
    for (const Case& c : cases) {
        const TCliParseResult result = Parse(c.Args);
        ASSERT_TRUE(result.Ok()) << result.Error;
        const TCliOptions& o = result.Options;
        SCOPED_TRACE(c.Source + std::string(" ") + c.Out);
        EXPECT_EQ(o.Command, c.Command);
        EXPECT_EQ(o.Mode, c.Mode);
        EXPECT_EQ(o.PagesPerFile, c.PagesPerFile);
        EXPECT_EQ(o.RangeText, c.RangeText);
        EXPECT_EQ(o.Pattern, c.Pattern);
        EXPECT_EQ(o.Output, c.Out);
        EXPECT_EQ(o.PasswordFile.has_value(), c.PasswordFile != nullptr);
        if (c.PasswordFile) {
            EXPECT_EQ(*o.PasswordFile, c.PasswordFile);
        }
        EXPECT_EQ(o.Dpi, c.Dpi);
        EXPECT_EQ(o.Page, c.Page);
        EXPECT_EQ(o.Format, c.Format);
        EXPECT_EQ(o.SourceFile, c.Source);
    }
}

TEST(CliArgsTest, HelpAndVersion)
{
    EXPECT_EQ(Parse({"--help"}).Options.Command, TCliCommand::Help);
    EXPECT_EQ(Parse({"split", "--every", "2", "-h"}).Options.Command, TCliCommand::Help);
    EXPECT_EQ(Parse({"--version"}).Options.Command, TCliCommand::Version);
    // The help text documents the exit codes as the program uses them.
    const std::string help = CliUsageText();
    for (const char* line : {"  1  usage error", "  2  the source", "  3  password",
                             "  4  nothing to write", "  5  an output could not be written"})
        EXPECT_NE(help.find(line), std::string::npos) << line;
    EXPECT_EQ(help.find("--password "), std::string::npos);
}

TEST(CliArgsTest, RejectsWhatCannotBeRun)
{
    struct Case
    {
        std::vector<std::string_view> Args;
        const char* Error;
    };
    const Case cases[] = {
        {{}, "missing command"},
        {{"merge", "a.pdf"}, "unknown command 'merge'"},
        {{"split", "a.pdf"}, "split needs one of"},
        {{"split", "--every", "2", "--extract", "1", "a.pdf"}, "choose one of"},
        {{"split", "--every", "2", "--every", "3", "a.pdf"}, "choose one of"},
        {{"split", "--every", "0", "a.pdf"}, "--every needs a whole number"},
        {{"split", "--every", "-2", "a.pdf"}, "--every needs a whole number"},
        {{"split", "--every", "2x", "a.pdf"}, "--every needs a whole number"},
        {{"split", "--every", "99999999999", "a.pdf"}, "--every needs a whole number"},
        {{"split", "--extract", " ", "a.pdf"}, "--extract needs a page list"},
        {{"split", "--remove", "", "a.pdf"}, "--remove needs a page list"},
        {{"split", "--extract", "1,x", "a.pdf"}, "--extract: 'x' is not a valid integer value"},
        {{"split", "--remove", "2,x", "a.pdf"}, "--remove: 'x' is not a valid integer value"},
        {{"split", "--remove", "-5", "a.pdf"}, "'-5' is not a valid integer value"},
        {{"split", "--extract", "1-2-3", "a.pdf"}, "'1-2-3' is not a valid integer value"},
        {{"split", "--every", "2"}, "missing the source PDF file"},
        {{"split", "--every", "2", "a.pdf", "b.pdf"}, "one source PDF file only"},
        {{"split", "--every"}, "--every needs a value"},
        {{"split", "--every", "2", "--out", "a", "--out", "b", "a.pdf"}, "--out given twice"},
        {{"split", "--every", "2", "--out=", "a.pdf"}, "--out needs a folder"},
        {{"split", "--every", "2", "--password", "pw", "a.pdf"}, "--password is not accepted"},
        {{"info", "--password=pw", "a.pdf"}, "--password is not accepted"},
        {{"split", "--every", "2", "--password-file=", "a.pdf"}, "--password-file needs a file"},
        {{"split", "--dpi", "96", "--every", "2", "a.pdf"}, "unknown option '--dpi' for split"},
        {{"info", "--every", "2", "a.pdf"}, "unknown option '--every' for info"},
        {{"info", "--out", "o", "a.pdf"}, "unknown option '--out' for info"},
        {{"thumbs", "--page", "1", "a.pdf"}, "unknown option '--page' for thumbs"},
        {{"thumbs", "--dpi", "0", "a.pdf"}, "--dpi needs a resolution from 1 to 1200"},
        {{"thumbs", "--dpi", "1201", "a.pdf"}, "--dpi needs a resolution from 1 to 1200"},
        {{"split", "-x", "a.pdf"}, "unknown option '-x'"},
        {{"render", "--out", "p.png", "a.pdf"}, "render needs --page N"},
        {{"render", "--page", "1", "a.pdf"}, "render needs --out FILE"},
        {{"render", "--page", "0", "--out", "p.png", "a.pdf"}, "--page needs a page number"},
        {{"render", "--page", "one", "--out", "p.png", "a.pdf"}, "--page needs a page number"},
        {{"render", "--page", "1", "--dpi", "2401", "--out", "p", "a.pdf"},
         "--dpi needs a resolution from 1 to 2400"},
        {{"render", "--page", "1", "--dpi", "0", "--out", "p", "a.pdf"},
         "--dpi needs a resolution from 1 to 2400"},
        {{"render", "--page", "1", "--format", "gif", "--out", "p", "a.pdf"},
         "--format needs jpeg, png or bmp"},
        {{"render", "--page", "1", "--out=", "a.pdf"}, "--out needs a file name"},
        {{"render", "--page", "1", "--every", "2", "--out", "p", "a.pdf"},
         "unknown option '--every' for render"},
    };
    for (const Case& c : cases) {
        const TCliParseResult result = Parse(c.Args);
        EXPECT_FALSE(result.Ok()) << c.Error;
        EXPECT_NE(result.Error.find(c.Error), std::string::npos)
            << "got '" << result.Error << "', wanted '" << c.Error << "'";
    }
}

} // namespace
} // namespace lumora
