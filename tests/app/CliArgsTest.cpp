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
        const char* Password; // nullptr: none given
        int32_t Dpi;
        const char* Source;
    };
    const Case cases[] = {
        {{"split", "--every", "3", "Report.pdf"},
         TCliCommand::Split,
         TSplitMode::SplitEvery,
         3,
         "",
         "{BaseName}_{000}",
         "",
         nullptr,
         96,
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
         "a.pdf"},
        {{"split", "--remove", "2,4-5", "--password", "", "--", "--odd.pdf"},
         TCliCommand::Split,
         TSplitMode::RemoveRanges,
         0,
         "2,4-5",
         "{BaseName}_{000}",
         "",
         "",
         96,
         "--odd.pdf"},
        {{"info", "--password=s e", "x.pdf"},
         TCliCommand::Info,
         TSplitMode::SplitEvery,
         0,
         "",
         "{BaseName}_{000}",
         "",
         "s e",
         96,
         "x.pdf"},
        {{"thumbs", "--dpi", "150", "--out", "t", "x.pdf"},
         TCliCommand::Thumbs,
         TSplitMode::SplitEvery,
         0,
         "",
         "{BaseName}_{000}",
         "t",
         nullptr,
         150,
         "x.pdf"},
        {{"split", "--every", "3", "-"},
         TCliCommand::Split,
         TSplitMode::SplitEvery,
         3,
         "",
         "{BaseName}_{000}",
         "",
         nullptr,
         96,
         "-"},
    };
    for (const Case& c : cases) {
        const TCliParseResult result = Parse(c.Args);
        ASSERT_TRUE(result.Ok()) << result.Error;
        const TCliOptions& o = result.Options;
        EXPECT_EQ(o.Command, c.Command);
        EXPECT_EQ(o.Mode, c.Mode);
        EXPECT_EQ(o.PagesPerFile, c.PagesPerFile);
        EXPECT_EQ(o.RangeText, c.RangeText);
        EXPECT_EQ(o.Pattern, c.Pattern);
        EXPECT_EQ(o.OutputFolder, c.Out);
        EXPECT_EQ(o.Password.has_value(), c.Password != nullptr);
        if (c.Password) {
            EXPECT_EQ(*o.Password, c.Password);
        }
        EXPECT_EQ(o.Dpi, c.Dpi);
        EXPECT_EQ(o.SourceFile, c.Source);
    }
}

TEST(CliArgsTest, HelpAndVersion)
{
    EXPECT_EQ(Parse({"--help"}).Options.Command, TCliCommand::Help);
    EXPECT_EQ(Parse({"split", "--every", "2", "-h"}).Options.Command, TCliCommand::Help);
    EXPECT_EQ(Parse({"--version"}).Options.Command, TCliCommand::Version);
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
        {{"split", "--every", "2x", "a.pdf"}, "--every needs a whole number"},
        {{"split", "--every", "99999999999", "a.pdf"}, "--every needs a whole number"},
        {{"split", "--extract", " ", "a.pdf"}, "--extract needs a page list"},
        {{"split", "--remove", "2,x", "a.pdf"}, "'x' is not a valid integer value"},
        {{"split", "--remove", "5-", "a.pdf"}, "'' is not a valid integer value"},
        {{"split", "--every", "2"}, "missing the source PDF file"},
        {{"split", "--every", "2", "a.pdf", "b.pdf"}, "one source PDF file only"},
        {{"split", "--every"}, "--every needs a value"},
        {{"split", "--every", "2", "--out", "a", "--out", "b", "a.pdf"}, "--out given twice"},
        {{"split", "--every", "2", "--out=", "a.pdf"}, "--out needs a folder"},
        {{"split", "--dpi", "96", "--every", "2", "a.pdf"}, "unknown option '--dpi' for split"},
        {{"info", "--every", "2", "a.pdf"}, "unknown option '--every' for info"},
        {{"thumbs", "--dpi", "0", "a.pdf"}, "--dpi needs a resolution"},
        {{"thumbs", "--dpi", "100000", "a.pdf"}, "--dpi needs a resolution"},
        {{"split", "-x", "a.pdf"}, "unknown option '-x'"},
    };
    for (const Case& c : cases) {
        const TCliParseResult result = Parse(c.Args);
        EXPECT_FALSE(result.Ok());
        EXPECT_NE(result.Error.find(c.Error), std::string::npos)
            << "got '" << result.Error << "', wanted '" << c.Error << "'";
    }
}

} // namespace
} // namespace lumora
