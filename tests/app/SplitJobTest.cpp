#include "AppTestSupport.h"
#include "Lumora.h"
#include "LumoraError.h"
#include "LumoraExtra.h"
#include "LumoraUtils.h"
#include "SplitTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>

namespace lumora {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

// A PDF 1.4 file whose pages print "Page n", with a computed cross-reference table.
std::string NumberedPagesPdf(int pageCount)
{
    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    auto object = [&](const std::string& body) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    std::string kids;
    for (int i = 0; i < pageCount; ++i)
        kids += std::to_string(4 + 2 * i) + " 0 R ";
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(pageCount) + " >>");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 1; i <= pageCount; ++i) {
        object("<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 200 ] /Resources << /Font << "
               "/F1 3 0 R >> >> /Contents " +
               std::to_string(5 + 2 * (i - 1)) + " 0 R >>");
        const std::string content = "BT /F1 24 Tf 20 100 Td (Page " + std::to_string(i) + ") Tj ET";
        object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
               "\nendstream");
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char entry[21];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// Runs a command without a shell; its exit status, -1 when it could not run.
int RunProgram(const std::vector<std::string>& args, std::string* output = nullptr)
{
    std::string command;
    for (const std::string& arg : args) {
        std::string quoted = "'";
        for (char c : arg)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        command += quoted + "' ";
    }
    FILE* pipe = ::popen((command + "2>/dev/null").c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[4096];
    std::string text;
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    const int status = ::pclose(pipe);
    if (output)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using testing::HaveTool;

// The page numbers a file's pages print, read back by pdftotext.
std::vector<int> PrintedPages(const fs::path& file)
{
    std::string text;
    if (RunProgram({"pdftotext", file.string(), "-"}, &text) != 0)
        return {};
    std::vector<int> pages;
    const std::regex number(R"(Page (\d+))");
    for (std::sregex_iterator it(text.begin(), text.end(), number), end; it != end; ++it)
        pages.push_back(std::stoi((*it)[1]));
    return pages;
}

// Records what the job reports; answers password prompts from a queue (empty: cancel).
class TRecordingReporter : public ISplitReporter
{
  public:
    bool AskPassword(const TText& fileName, TBytes& password) override
    {
        (void)fileName;
        m_prompts.push_back(password);
        if (m_answers.empty())
            return false;
        password = m_answers.front();
        m_answers.pop_front();
        return true;
    }
    void ShowMessage(const TText& text, TMessageKind kind) override
    {
        m_messages.push_back({TextToUtf8(text), kind});
    }
    void Progress(int percent) override { m_progress.push_back(percent); }
    void Done(const TText& lastPath) override { m_done.push_back(TextToUtf8(lastPath)); }
    bool ConfirmReplace(const std::vector<TText>& existing) override
    {
        std::vector<std::string> names;
        for (const TText& path : existing)
            names.push_back(fs::path(FileNameBytes(path)).filename().string());
        m_replaceAsked.push_back(names);
        return m_replace;
    }

    bool m_replace = false;
    std::vector<std::vector<std::string>> m_replaceAsked;
    std::deque<TBytes> m_answers;
    std::vector<TBytes> m_prompts;
    std::vector<std::pair<std::string, TMessageKind>> m_messages;
    std::vector<int> m_progress;
    std::vector<std::string> m_done;

    bool SaidSomething(const std::string& part) const
    {
        return std::any_of(m_messages.begin(), m_messages.end(), [&](const auto& message) {
            return message.first.find(part) != std::string::npos;
        });
    }
};

class SplitJobTest : public testing::TTempFolderTest
{
  protected:
    void SetUp() override
    {
        TTempFolderTest::SetUp();
        static const bool initialized = (InitializeLumoraLibrary(), true);
        (void)initialized;
        m_havePdfToText = HaveTool("pdftotext");
        m_haveQpdf = HaveTool("qpdf");
    }

    fs::path MakeSource(int pageCount, const std::string& name = "Report.pdf")
    {
        fs::create_directories(Folder() / "in");
        const fs::path path = Folder() / "in" / name;
        WriteFile(path, NumberedPagesPdf(pageCount));
        return path;
    }

    TSplitRequest Request(const fs::path& source, TSplitMode mode,
                          const TText& pattern = u"{BaseName}_{000}")
    {
        fs::create_directories(Folder() / "out");
        return testing::SplitRequestFor(source, Folder() / "out", mode, pattern);
    }

    std::set<std::string> OutputNames() const
    {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(Folder() / "out", ec))
            names.insert(entry.path().filename().string());
        return names;
    }

    int32_t PageCountOf(const fs::path& file)
    {
        TLumora library;
        if (library.LoadFromFile(file.string()) != 1)
            return -1;
        return library.GetPageCount();
    }

    bool m_havePdfToText = false;
    bool m_haveQpdf = false;
};

TEST_F(SplitJobTest, EveryNPagesMakesNumberedFiles)
{
    struct Case
    {
        int PageCount;
        int32_t PagesPerFile;
        TText Pattern;
        std::vector<std::pair<std::string, std::vector<int>>> Files;
        std::vector<int> Progress;
    };
    const Case cases[] = {
        {10,
         3,
         u"{BaseName}_{000}",
         {{"Report_001.pdf", {1, 2, 3}},
          {"Report_002.pdf", {4, 5, 6}},
          {"Report_003.pdf", {7, 8, 9}},
          {"Report_004.pdf", {10}}},
         {25, 50, 75, 100}},
        {3, 5, u"{BaseName}_{000}", {{"Report_001.pdf", {1, 2, 3}}}, {100}},
        {2, 1, u"{BaseName}_{PageId}", {{"Report_1.pdf", {1}}, {"Report_2.pdf", {2}}}, {50, 100}},
    };
    for (const Case& c : cases) {
        fs::remove_all(Folder() / "out");
        TSplitRequest request = Request(MakeSource(c.PageCount), TSplitMode::SplitEvery, c.Pattern);
        request.PagesPerFile = c.PagesPerFile;
        TRecordingReporter reporter;
        ASSERT_TRUE(SplitPdfFile(request, reporter));

        std::set<std::string> expectedNames;
        for (const auto& [name, pages] : c.Files) {
            expectedNames.insert(name);
            EXPECT_EQ(PageCountOf(Folder() / "out" / name), int32_t(pages.size())) << name;
            if (m_havePdfToText) {
                EXPECT_EQ(PrintedPages(Folder() / "out" / name), pages) << name;
            }
        }
        EXPECT_EQ(OutputNames(), expectedNames);
        EXPECT_EQ(reporter.m_progress, c.Progress);
        ASSERT_EQ(reporter.m_done.size(), 1u);
        EXPECT_EQ(reporter.m_done[0], (Folder() / "out" / c.Files.back().first).string());
        EXPECT_TRUE(reporter.m_messages.empty());
        EXPECT_TRUE(reporter.m_prompts.empty());
    }
}

TEST_F(SplitJobTest, ExtractAndRemoveWriteOneFile)
{
    struct Case
    {
        TSplitMode Mode;
        const char* RangeText;
        int PageCount;
        TText Pattern;
        const char* Name;
        std::vector<int> Pages;
    };
    const Case cases[] = {
        {TSplitMode::ExtractRanges,
         "5,3,3,1-2",
         5,
         u"{BaseName}_{000}",
         "Report_001.pdf",
         {1, 2, 3, 5}},
        {TSplitMode::RemoveRanges, "2,4-5", 6, u"{BaseName}_{000}", "Report_001.pdf", {1, 3, 6}},
        {TSplitMode::ExtractRanges, "2", 3, u"{BaseName}_{PageId}", "Report_1.pdf", {2}},
        {TSplitMode::RemoveRanges, "2-", 3, u"{Part}-{00}", "Part-01.pdf", {1}},
    };
    for (const Case& c : cases) {
        fs::remove_all(Folder() / "out");
        TSplitRequest request = Request(MakeSource(c.PageCount), c.Mode, c.Pattern);
        request.RangeText = c.RangeText;
        TRecordingReporter reporter;
        ASSERT_TRUE(SplitPdfFile(request, reporter));
        EXPECT_EQ(OutputNames(), std::set<std::string>{c.Name});
        EXPECT_EQ(PageCountOf(Folder() / "out" / c.Name), int32_t(c.Pages.size()));
        if (m_havePdfToText) {
            EXPECT_EQ(PrintedPages(Folder() / "out" / c.Name), c.Pages);
        }
        EXPECT_TRUE(reporter.m_progress.empty());
        EXPECT_EQ(reporter.m_done, std::vector<std::string>{(Folder() / "out" / c.Name).string()});
    }
}

// Runs in which nothing can be written: the user hears why, Done still fires with no path, and
// no file appears.
TEST_F(SplitJobTest, RunsThatWriteNothingSaySoAndStillFinish)
{
    struct Case
    {
        const char* Label;
        TSplitMode Mode;
        const char* RangeText;
        std::string SourceText; // empty: a real 3-page PDF
        bool MissingSource;
        bool MissingOutputFolder;
        const char* Said;
    };
    const Case cases[] = {
        {"range beyond the file", TSplitMode::ExtractRanges, "9-12", "", false, false,
         "name no page"},
        {"every page removed", TSplitMode::RemoveRanges, "1-3", "", false, false,
         "would leave no page"},
        {"source missing", TSplitMode::SplitEvery, "", "", true, false, "does not exist"},
        {"source not a PDF", TSplitMode::SplitEvery, "", "just text\n", false, false,
         "not a PDF file"},
        {"damaged source", TSplitMode::ExtractRanges, "1", "%PDF-1.4\n1 0 obj <<", false, false,
         "not a PDF file"},
        {"output folder missing", TSplitMode::ExtractRanges, "1", "", false, true,
         "could not be written"},
    };
    for (const Case& c : cases) {
        fs::remove_all(Folder() / "in");
        fs::path source = MakeSource(3);
        if (!c.SourceText.empty())
            WriteFile(source, c.SourceText);
        if (c.MissingSource)
            fs::remove(source);
        TSplitRequest request = Request(source, c.Mode);
        request.RangeText = c.RangeText;
        request.PagesPerFile = 1;
        if (c.MissingOutputFolder)
            request.OutputFolder = Utf8ToText((Folder() / "nowhere").string() + "/");
        fs::remove_all(Folder() / "out");
        fs::create_directories(Folder() / "out");

        TRecordingReporter reporter;
        EXPECT_TRUE(SplitPdfFile(request, reporter)) << c.Label;
        EXPECT_TRUE(reporter.SaidSomething(c.Said)) << c.Label;
        EXPECT_EQ(reporter.m_done, std::vector<std::string>{""}) << c.Label;
        EXPECT_TRUE(OutputNames().empty()) << c.Label;
        EXPECT_FALSE(fs::exists(Folder() / "nowhere")) << c.Label;
        EXPECT_TRUE(reporter.m_prompts.empty()) << c.Label;
    }
}

TEST_F(SplitJobTest, NeverWritesOverTheSource)
{
    struct Case
    {
        TSplitMode Mode;
        const char* SourceName;
        TText Pattern;
    };
    const Case cases[] = {
        {TSplitMode::ExtractRanges, "Part_001.pdf", u"{Part}_{000}"},
        {TSplitMode::SplitEvery, "Part_002.pdf", u"{Part}_{000}"},
    };
    for (const Case& c : cases) {
        fs::remove_all(Folder() / "in");
        const fs::path source = MakeSource(4, c.SourceName);
        const std::string before = ReadFile(source);
        TSplitRequest request = Request(source, c.Mode, c.Pattern);
        request.RangeText = "1";
        request.PagesPerFile = 1;
        // The output folder reached by another spelling of the source's folder.
        request.OutputFolder = Utf8ToText((Folder() / "in" / ".." / "in").string() + "/");

        TRecordingReporter reporter;
        EXPECT_TRUE(SplitPdfFile(request, reporter));
        EXPECT_TRUE(reporter.SaidSomething("would overwrite the source"));
        EXPECT_EQ(ReadFile(source), before);
        EXPECT_EQ(std::distance(fs::directory_iterator(Folder() / "in"), fs::directory_iterator()),
                  1);
        EXPECT_EQ(reporter.m_done, std::vector<std::string>{""});
    }
}

TEST_F(SplitJobTest, APageListThatIsNoListStopsTheRemoveMode)
{
    TSplitRequest request = Request(MakeSource(3), TSplitMode::RemoveRanges);
    request.RangeText = "2,x";
    TRecordingReporter reporter;
    EXPECT_THROW(SplitPdfFile(request, reporter), ELumoraError);
    EXPECT_TRUE(reporter.m_done.empty());
    EXPECT_TRUE(OutputNames().empty());
}

// The remove mode reads its list as the extract mode does; a list naming no page writes nothing.
TEST_F(SplitJobTest, RemoveListsReadAsExtractListsDo)
{
    struct Case
    {
        const char* RangeText;
        TSplitOutcome Outcome;
        int32_t Pages; // of the output, -1 for none
    };
    const Case cases[] = {
        {"5-3", TSplitOutcome::Written, 8},
        {"3-", TSplitOutcome::Written, 2},
        {"12", TSplitOutcome::NothingToWrite, -1},
        {"0", TSplitOutcome::NothingToWrite, -1},
    };
    const fs::path source = MakeSource(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.RangeText);
        fs::remove_all(Folder() / "out");
        TSplitRequest request = Request(source, TSplitMode::RemoveRanges);
        request.RangeText = c.RangeText;
        TRecordingReporter reporter;
        EXPECT_EQ(RunSplitJob(request, reporter), c.Outcome);
        EXPECT_EQ(PageCountOf(Folder() / "out" / "Report_001.pdf"), c.Pages);
        if (c.Pages < 0) {
            EXPECT_TRUE(reporter.SaidSomething("name no page"));
        }
    }
}

// Before writing anything the job looks for the names it will write; it replaces them only when
// the reporter says so.
TEST_F(SplitJobTest, ExistingOutputsAreReplacedOnlyWhenConfirmed)
{
    const fs::path source = MakeSource(3);
    const fs::path out = Folder() / "out";
    TSplitRequest request = Request(source, TSplitMode::SplitEvery);
    request.PagesPerFile = 1;
    WriteFile(out / "Report_002.pdf", "the user's own file");

    TRecordingReporter declined;
    EXPECT_EQ(RunSplitJob(request, declined), TSplitOutcome::ReplaceDeclined);
    EXPECT_EQ(declined.m_replaceAsked, std::vector<std::vector<std::string>>{{"Report_002.pdf"}});
    EXPECT_EQ(OutputNames(), std::set<std::string>{"Report_002.pdf"});
    EXPECT_EQ(ReadFile(out / "Report_002.pdf"), "the user's own file");
    EXPECT_EQ(declined.m_done, std::vector<std::string>{""});

    TRecordingReporter confirmed;
    confirmed.m_replace = true;
    EXPECT_EQ(RunSplitJob(request, confirmed), TSplitOutcome::Written);
    EXPECT_EQ(OutputNames(),
              (std::set<std::string>{"Report_001.pdf", "Report_002.pdf", "Report_003.pdf"}));
    EXPECT_EQ(PageCountOf(out / "Report_002.pdf"), 1);

    // The extract mode's one name is looked for too: extracting after the split asks.
    request.Mode = TSplitMode::ExtractRanges;
    request.RangeText = "3";
    TRecordingReporter extract;
    EXPECT_EQ(RunSplitJob(request, extract), TSplitOutcome::ReplaceDeclined);
    EXPECT_EQ(extract.m_replaceAsked, std::vector<std::vector<std::string>>{{"Report_001.pdf"}});
}

// A folder where an output goes fails the run, after the files before it were written.
TEST_F(SplitJobTest, AFolderInPlaceOfAnOutputFailsTheRun)
{
    TSplitRequest request = Request(MakeSource(3), TSplitMode::SplitEvery);
    request.PagesPerFile = 1;
    fs::create_directories(Folder() / "out" / "Report_002.pdf");
    TRecordingReporter reporter;
    reporter.m_replace = true;
    EXPECT_EQ(RunSplitJob(request, reporter), TSplitOutcome::OutputNotWritten);
    EXPECT_TRUE(reporter.SaidSomething("Report_002.pdf' could not be written"));
    EXPECT_EQ(reporter.m_done,
              std::vector<std::string>{(Folder() / "out" / "Report_001.pdf").string()});
    EXPECT_FALSE(fs::exists(Folder() / "out" / "Report_003.pdf"));
}

TEST_F(SplitJobTest, PatternsLeadingOutOfTheFolderAreRefused)
{
    for (const TText& pattern : {TText(u"{../x}_{000}"), TText(u"{a/b}_{000}")}) {
        SCOPED_TRACE(TextToUtf8(pattern));
        for (const TSplitMode mode : {TSplitMode::SplitEvery, TSplitMode::ExtractRanges}) {
            TSplitRequest request = Request(MakeSource(2), mode, pattern);
            request.RangeText = "1";
            TRecordingReporter reporter;
            EXPECT_EQ(RunSplitJob(request, reporter), TSplitOutcome::OutputNotWritten);
            EXPECT_TRUE(reporter.SaidSomething("naming pattern"));
            EXPECT_TRUE(OutputNames().empty());
            EXPECT_FALSE(fs::exists(Folder() / "x_001.pdf"));
            EXPECT_FALSE(fs::exists(Folder() / "x.pdf"));
        }
    }
}

// A name saved in Latin-1 reaches the file system unchanged, and so do the outputs named after it.
TEST_F(SplitJobTest, SourceNamesThatAreNotUtf8AreOpened)
{
    const fs::path source = MakeSource(2, "\xE9t\xE9.pdf");
    TSplitRequest request = Request(source, TSplitMode::SplitEvery);
    request.SourceFile = FileNameToText(source.string());
    request.OutputFolder = FileNameToText((Folder() / "out").string() + "/");
    TNamingTokens tokens;
    TNamingValues values;
    MakeNamingValues(u"{BaseName}_{000}", request.SourceFile, tokens, values);
    request.Stem = values.Stem;
    request.PagesPerFile = 1;
    TRecordingReporter reporter;
    EXPECT_EQ(RunSplitJob(request, reporter), TSplitOutcome::Written);
    EXPECT_EQ(OutputNames(), (std::set<std::string>{"\xE9t\xE9_001.pdf", "\xE9t\xE9_002.pdf"}));
}

TEST_F(SplitJobTest, ASourceThatIsNoRegularFileIsRefusedAtOnce)
{
    const fs::path fifo = Folder() / "in.pdf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    TRecordingReporter reporter;
    EXPECT_EQ(RunSplitJob(Request(fifo, TSplitMode::SplitEvery), reporter),
              TSplitOutcome::SourceUnreadable);
    EXPECT_TRUE(reporter.SaidSomething("cannot be read"));
}

TEST_F(SplitJobTest, ModesOutsideTheThreeWriteNothing)
{
    TSplitRequest request = Request(MakeSource(3), static_cast<TSplitMode>(7));
    TRecordingReporter reporter;
    EXPECT_TRUE(SplitPdfFile(request, reporter));
    EXPECT_EQ(reporter.m_done, std::vector<std::string>{""});
    EXPECT_TRUE(OutputNames().empty());
}

class EncryptedSplitTest : public SplitJobTest
{
  protected:
    // The 3-page source encrypted by qpdf with `args` (user password, owner password, bits).
    fs::path EncryptedSource(const std::vector<std::string>& args)
    {
        const fs::path plain = MakeSource(3, "plain.pdf");
        const fs::path encrypted = Folder() / "in" / "Secret.pdf";
        // RC4 counts as weak crypto to qpdf; the library must still read it.
        std::vector<std::string> command = {"qpdf", "--allow-weak-crypto", "--encrypt"};
        command.insert(command.end(), args.begin(), args.end());
        command.insert(command.end(), {"--", plain.string(), encrypted.string()});
        EXPECT_EQ(RunProgram(command), 0);
        fs::remove(plain);
        return encrypted;
    }
};

TEST_F(EncryptedSplitTest, PasswordPromptAnswers)
{
    if (!m_haveQpdf)
        GTEST_SKIP() << "qpdf is not installed";
    struct Case
    {
        const char* Label;
        std::vector<std::string> Encryption;
        std::deque<TBytes> Answers;
        bool Result;
        std::vector<TBytes> Prompts; // the initial text of each prompt
        size_t IncorrectMessages;
        bool Written;
    };
    const Case cases[] = {
        {"empty user password, RC4 128", {"", "owner", "128"}, {}, true, {}, 0, true},
        {"empty user password, AES 128",
         {"", "owner", "128", "--use-aes=y"},
         {},
         true,
         {},
         0,
         true},
        {"RC4 40", {"user", "owner", "40"}, {"user"}, true, {""}, 0, true},
        {"wrong, then right",
         {"user", "owner", "128"},
         {"wrong", "user"},
         true,
         {"", "wrong"},
         1,
         true},
        {"owner password opens",
         {"user", "owner", "128", "--use-aes=y"},
         {"owner"},
         true,
         {""},
         0,
         true},
        {"AES 256", {"user", "owner", "256"}, {"user"}, true, {""}, 0, true},
        {"AES 256 revision 5, wrong then owner",
         {"user", "owner", "256", "--force-R5"},
         {"wrong", "owner"},
         true,
         {"", "wrong"},
         1,
         true},
        {"cancelled", {"user", "owner", "128"}, {}, false, {""}, 0, false},
        {"wrong, then cancelled",
         {"user", "owner", "128"},
         {"wrong"},
         false,
         {"", "wrong"},
         1,
         false},
    };
    for (const Case& c : cases) {
        fs::remove_all(Folder() / "in");
        fs::remove_all(Folder() / "out");
        TSplitRequest request = Request(EncryptedSource(c.Encryption), TSplitMode::ExtractRanges);
        request.RangeText = "2-3";
        TRecordingReporter reporter;
        reporter.m_answers = c.Answers;
        EXPECT_EQ(SplitPdfFile(request, reporter), c.Result) << c.Label;
        EXPECT_EQ(reporter.m_prompts, c.Prompts) << c.Label;
        const size_t incorrect = std::count_if(
            reporter.m_messages.begin(), reporter.m_messages.end(), [](const auto& message) {
                return message.first.rfind(std::string(kPasswordIncorrectText), 0) == 0;
            });
        EXPECT_EQ(incorrect, c.IncorrectMessages) << c.Label;
        EXPECT_EQ(reporter.m_done.size(), c.Result ? 1u : 0u) << c.Label;
        if (!c.Written) {
            EXPECT_TRUE(OutputNames().empty()) << c.Label;
            continue;
        }
        const fs::path output = Folder() / "out" / "Secret_001.pdf";
        ASSERT_TRUE(fs::exists(output)) << c.Label;
        // Outputs are never encrypted: they open without any password.
        EXPECT_EQ(PageCountOf(output), 2) << c.Label;
        EXPECT_EQ(ReadFile(output).find("/Encrypt"), std::string::npos) << c.Label;
        if (m_havePdfToText) {
            EXPECT_EQ(PrintedPages(output), (std::vector<int>{2, 3})) << c.Label;
        }
    }
}

TEST_F(EncryptedSplitTest, AnEncryptionNoPasswordOpensIsNotAskedForAgainAndAgain)
{
    if (!m_haveQpdf)
        GTEST_SKIP() << "qpdf is not installed";
    // A security handler the library does not know: no password can work. The same bytes as an
    // AES-256 file but for the handler's name, of equal length so every offset stays right.
    const fs::path source = EncryptedSource({"user", "owner", "256"});
    std::string bytes = ReadFile(source);
    const size_t filter = bytes.find("/Filter /Standard");
    ASSERT_NE(filter, std::string::npos);
    bytes.replace(filter, 17, "/Filter /OtherHnd");
    WriteFile(source, bytes);
    TSplitRequest request = Request(source, TSplitMode::ExtractRanges);
    request.RangeText = "1";
    TRecordingReporter reporter;
    reporter.m_answers = {"user", "user", "user", "user"};
    SplitPdfFile(request, reporter);
    EXPECT_LE(reporter.m_prompts.size(), 1u);
    EXPECT_TRUE(reporter.SaidSomething("encryption"));
    EXPECT_TRUE(OutputNames().empty());
}

// The command line over the same job: exit codes and where files go.
class CliTest : public SplitJobTest
{
};

TEST_F(CliTest, InfoPrintsLabelledItems)
{
    const fs::path source = MakeSource(3);
    std::string output;
    ASSERT_EQ(RunProgram({FOLIVEX_CLI_PATH, "info", source.string()}, &output), 0);
    EXPECT_NE(output.find("File name:"), std::string::npos) << output;
    EXPECT_NE(output.find("Report.pdf"), std::string::npos) << output;
    EXPECT_TRUE(std::regex_search(output, std::regex(R"(Pages:\s+3\n)"))) << output;
}

} // namespace
} // namespace lumora
