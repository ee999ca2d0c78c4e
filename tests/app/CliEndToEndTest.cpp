// folivex-cli as a user runs it: the built binary on small files made here and, when present, on
// the shared corpus; outputs are checked with qpdf and poppler-utils.

#include "AppTestSupport.h"
#include "PdfTemplate.h"

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumora {
namespace {

namespace fs = std::filesystem;
using testing::HaveTool;
using testing::ReadFile;
using testing::RunProgram;
using testing::TRun;
using testing::WriteFile;

// A PDF file whose pages print "Page n".
std::string NumberedPagesPdf(int pageCount)
{
    // Object numbers are fixed by position: object 3 is the shared font, and page i (counting from
    // 1) is object 2+2i with its content stream at 3+2i. For three pages the kids are 4, 6 and 8
    // and the contents 5, 7 and 9. This loop counts from 0, hence 4+2*i.
    std::string kids;
    for (int i = 0; i < pageCount; ++i)
        kids += std::to_string(4 + 2 * i) + " 0 R ";
    std::string text =
        "%PDF-1.4\n"
        "{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "{{obj 2 0}} << /Type /Pages /Kids [ " +
        kids + "] /Count " + std::to_string(pageCount) +
        " >> endobj\n"
        "{{obj 3 0}} << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\n";
    for (int i = 1; i <= pageCount; ++i) {
        const std::string page = std::to_string(2 + 2 * i);
        const std::string content = std::to_string(3 + 2 * i);
        // Each page takes /F1 from object 3 and draws "Page i" as its only text, which
        // PrintedPages reads back later. The {{...}} placeholders are left for TPdfTemplate::Build
        // to fill in.
        text += "{{obj " + page + " 0}} << /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 200 ] " +
                "/Resources << /Font << /F1 3 0 R >> >> /Contents " + content +
                " 0 R >> endobj\n"
                "{{obj " +
                content +
                " 0}} << /Length {{streamlen}} >>\nstream\nBT /F1 24 Tf 20 100 Td (Page " +
                std::to_string(i) + ") Tj ET\nendstream\nendobj\n";
    }
    // The xref table, /Size and the startxref offset are placeholders too, so the bytes stay
    // consistent however many pages were added.
    text += "{{xref}}trailer\n<< /Size {{size}} /Root 1 0 R >>\nstartxref\n{{startxref}}\n%%EOF\n";
    return test::TPdfTemplate::Build(text);
}

class CliEndToEndTest : public testing::TTempFolderTest
{
  protected:
    void SetUp() override
    {
        TTempFolderTest::SetUp();
        // The tools are only probed here. Tests that need them check m_tools and skip.
        m_tools = HaveTool("qpdf") && HaveTool("pdftotext") && HaveTool("pdftoppm");
        // Each test gets in for sources, out for outputs and run as the working folder of the CLI
        // and the tools, so anything a tool writes by a relative name lands in run.
        fs::create_directories(Folder() / "in");
        fs::create_directories(Folder() / "out");
        fs::create_directories(Folder() / "run");
    }

    TRun Cli(std::vector<std::string> args, const std::vector<std::string>& env = {})
    {
        // The built binary becomes argv[0]. args is taken by value, so the caller's vector is
        // untouched.
        args.insert(args.begin(), FOLIVEX_CLI_PATH);
        return RunProgram(args, Folder() / "run", env);
    }

    // External tools run from the same run folder, with no extra environment.
    TRun Tool(const std::vector<std::string>& args) { return RunProgram(args, Folder() / "run"); }

    fs::path MakeSource(int pageCount, const std::string& name = "Report.pdf")
    {
        const fs::path path = Folder() / "in" / name;
        WriteFile(path, NumberedPagesPdf(pageCount));
        return path;
    }

    // The 3-page source encrypted by qpdf with `args` (user password, owner password, bits...).
    fs::path Encrypted(const std::vector<std::string>& args, const std::string& name)
    {
        // qpdf needs a plain input, so a 3-page source is written under a prefixed name, encrypted
        // into `name`, and then deleted so the in folder holds only the encrypted copy.
        const fs::path plain = MakeSource(3, "plain-" + name);
        const fs::path encrypted = Folder() / "in" / name;
        // --allow-weak-crypto lets qpdf write 128-bit RC4 files. The -- ends the encryption
        // options before the input and output paths. A qpdf failure is only recorded, and the path
        // is still returned, so later checks fail with their own messages.
        std::vector<std::string> command = {"qpdf", "--allow-weak-crypto", "--encrypt"};
        command.insert(command.end(), args.begin(), args.end());
        command.insert(command.end(), {"--", plain.string(), encrypted.string()});
        EXPECT_EQ(Tool(command).Code, 0);
        fs::remove(plain);
        return encrypted;
    }

    std::set<std::string> Names(const fs::path& folder) const
    {
        std::set<std::string> names;
        // The error_code overload makes a missing or unreadable folder give an empty set instead
        // of throwing. The failure checks rely on this when a run must not have created or filled
        // a folder.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec))
            names.insert(entry.path().filename().string());
        return names;
    }

    // The numbers the pages of `file` print, one per page in order (0 for a page without one).
    std::vector<int> PrintedPages(const fs::path& file)
    {
        // pdftotext ends each page with a form feed, so the output is cut at each '\f', and text
        // after the last one is not a page. A page whose text lacks "Page n" counts as 0, so a
        // blank or wrongly drawn page still shows up as a mismatch.
        const TRun run = Tool({"pdftotext", "-layout", file.string(), "-"});
        std::vector<int> pages;
        size_t start = 0;
        for (size_t end = run.Out.find('\f'); end != std::string::npos;
             start = end + 1, end = run.Out.find('\f', start)) {
            std::smatch match;
            const std::string page = run.Out.substr(start, end - start);
            pages.push_back(std::regex_search(page, match, std::regex(R"(Page (\d+))"))
                                ? std::stoi(match[1])
                                : 0);
        }
        return pages;
    }

    bool QpdfCheckPasses(const fs::path& file)
    {
        // qpdf --check exits 0 only when the file passes its checks, so a nonzero code from any
        // cause counts as a failure.
        return Tool({"qpdf", "--check", file.string()}).Code == 0;
    }

    bool m_tools = false;
};

TEST_F(CliEndToEndTest, SplitsWriteSoundFilesHoldingTheRightPages)
{
    if (!m_tools)
        GTEST_SKIP() << "qpdf or poppler-utils missing";
    struct Case
    {
        const char* Label;
        std::vector<std::string> Options;
        bool DefaultFolder; // no --out: the outputs go beside the source
        // Maps each expected file name to the printed page numbers it must hold. std::map keeps
        // the names sorted, which is also the order the outputs must be listed on stdout.
        std::map<std::string, std::vector<int>> Outputs;
    };
    // Every case starts from a 5-page Report.pdf. "--every 2" gives 3 files, the last holding only
    // page 5. "--remove 2,4-5" keeps pages 1 and 3 in one file. "--extract 5,3,3,1-2" yields pages
    // 1, 2, 3 and 5 in ascending order, with the repeated 3 kept once.
    const Case cases[] = {
        {"every 2",
         {"--every", "2"},
         false,
         {{"Report_001.pdf", {1, 2}}, {"Report_002.pdf", {3, 4}}, {"Report_003.pdf", {5}}}},
        {"every 9 (one file)", {"--every", "9"}, false, {{"Report_001.pdf", {1, 2, 3, 4, 5}}}},
        {"unpadded numbers",
         {"--every", "4", "--pattern", "{BaseName}_{PageId}"},
         false,
         {{"Report_1.pdf", {1, 2, 3, 4}}, {"Report_2.pdf", {5}}}},
        {"extract sorts and drops repeats",
         {"--extract", "5,3,3,1-2"},
         false,
         {{"Report_001.pdf", {1, 2, 3, 5}}}},
        {"remove",
         {"--remove", "2,4-5", "--pattern", "{X}{0000}"},
         false,
         {{"X_0001.pdf", {1, 3}}}},
        {"beside the source", {"--extract", "4"}, true, {{"Report_001.pdf", {4}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        // The folders are wiped and remade for each case, so each Names check sees only that
        // case's outputs and, beside the source, Report.pdf.
        fs::remove_all(Folder() / "in");
        fs::remove_all(Folder() / "out");
        fs::create_directories(Folder() / "in");
        fs::create_directories(Folder() / "out");
        const fs::path source = MakeSource(5);
        const fs::path folder = c.DefaultFolder ? Folder() / "in" : Folder() / "out";
        std::vector<std::string> args = {"split"};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        if (!c.DefaultFolder)
            args.insert(args.end(), {"--out", folder.string()});
        args.push_back(source.string());
        const TRun run = Cli(args);
        ASSERT_EQ(run.Code, 0) << run.Err;
        // No progress bar and nothing else on stderr when it is not a terminal.
        EXPECT_EQ(run.Err, "");

        // Expected stdout is each output's full path on its own line, in name order.
        std::string listed;
        std::set<std::string> expectedNames = {};
        for (const auto& [name, pages] : c.Outputs) {
            listed += (folder / name).string() + "\n";
            expectedNames.insert(name);
        }
        // Writing beside the source means the folder also holds Report.pdf itself.
        if (c.DefaultFolder)
            expectedNames.insert("Report.pdf");
        EXPECT_EQ(run.Out, listed);
        EXPECT_EQ(Names(folder), expectedNames);
        for (const auto& [name, pages] : c.Outputs) {
            EXPECT_TRUE(QpdfCheckPasses(folder / name)) << name;
            EXPECT_EQ(PrintedPages(folder / name), pages) << name;
        }
    }
}

TEST_F(CliEndToEndTest, EachFailureHasItsExitCodeAndWritesNothing)
{
    // Only qpdf is needed here, to build the encrypted sources. Without it, cases marked NeedsQpdf
    // are skipped, and secret stays an empty path that no remaining case uses.
    const bool qpdf = HaveTool("qpdf");
    const fs::path source = MakeSource(3);
    const fs::path notPdf = Folder() / "in" / "notes.pdf";
    WriteFile(notPdf, "These are notes, not a PDF file.\n");
    const fs::path secret = qpdf ? Encrypted({"user", "owner", "128"}, "Secret.pdf") : fs::path();
    // An AES-256 file under a security handler name the library does not know (same length, so
    // every offset stays right).
    const fs::path unknownHandler = Folder() / "in" / "Foreign.pdf";
    if (qpdf) {
        std::string bytes = ReadFile(Encrypted({"user", "owner", "256"}, "Strong.pdf"));
        // Both strings are 17 bytes long, so the swap keeps every byte offset in the xref table
        // valid and changes only the security handler name.
        const size_t filter = bytes.find("/Filter /Standard");
        ASSERT_NE(filter, std::string::npos);
        bytes.replace(filter, 17, "/Filter /OtherHnd");
        WriteFile(unknownHandler, bytes);
    }
    const fs::path badPasswordFile = Folder() / "in" / "wrong.txt";
    WriteFile(badPasswordFile, "wrong\n");

    // A folder no file can be made in; as root, where permissions do not hold, /proc.
    const fs::path readOnly = Folder() / "readonly";
    fs::create_directories(readOnly);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    // access() reports the folder as writable when permissions are not enforced, as for root. In
    // that case /proc, where no file can be made, takes its place.
    const bool permissionsHold = ::access(readOnly.c_str(), W_OK) != 0;
    const std::string unwritable = permissionsHold ? readOnly.string() : "/proc";

    const std::string out = (Folder() / "out").string();
    const std::string src = source.string();
    struct Case
    {
        const char* Label;
        std::vector<std::string> Args;
        std::vector<std::string> Env;
        int Code;
        const char* Says; // a part of stderr
        bool NeedsQpdf;
    };
    // Exit codes by case: 1 for bad command lines, 2 for sources that are missing or not PDF
    // files, 3 for passwords and encryption, 4 for page choices that name no existing page or
    // leave none, and 5 for outputs that cannot be written or folders that cannot be made. Says
    // only has to occur somewhere in stderr.
    const Case cases[] = {
        {"bad option", {"split", "--evry", "2", src}, {}, 1, "unknown option '--evry'", false},
        {"password on the command line",
         {"info", "--password", "user", src},
         {},
         1,
         "--password is not accepted",
         false},
        {"missing file",
         {"split", "--every", "1", "--out", out, src + ".missing"},
         {},
         2,
         "does not exist",
         false},
        {"not a PDF",
         {"split", "--every", "1", "--out", out, notPdf.string()},
         {},
         2,
         "is not a PDF file",
         false},
        {"info of a missing file", {"info", src + ".missing"}, {}, 2, "does not exist", false},
        {"render of not a PDF",
         {"render", "--page", "1", "--out", out + "/p.png", notPdf.string()},
         {},
         2,
         "is not a PDF file",
         false},
        {"no password and no terminal",
         {"split", "--every", "1", "--out", out, secret.string()},
         {},
         3,
         "needs a password: set FOLIVEX_PASSWORD",
         true},
        {"FOLIVEX_PASSWORD wrong",
         {"split", "--every", "1", "--out", out, secret.string()},
         {"FOLIVEX_PASSWORD=wrong"},
         3,
         "the password from FOLIVEX_PASSWORD does not open",
         true},
        {"password file wrong",
         {"split", "--every", "1", "--password-file", badPasswordFile.string(), "--out", out,
          secret.string()},
         {},
         3,
         "the password from the password file does not open",
         true},
        {"password file missing",
         {"info", "--password-file", (Folder() / "none.txt").string(), secret.string()},
         {},
         3,
         "cannot be read",
         true},
        {"unknown security handler, its password",
         {"split", "--every", "1", "--out", out, unknownHandler.string()},
         {"FOLIVEX_PASSWORD=user"},
         3,
         "unsupported encryption",
         true},
        {"info of an unknown security handler",
         {"info", unknownHandler.string()},
         {},
         3,
         "unsupported encryption",
         true},
        {"extract beyond the last page",
         {"split", "--extract", "99", "--out", out, src},
         {},
         4,
         "name no page",
         false},
        {"remove every page",
         {"split", "--remove", "1-3", "--out", out, src},
         {},
         4,
         "would leave no page",
         false},
        {"render beyond the last page",
         {"render", "--page", "4", "--out", out + "/p.png", src},
         {},
         4,
         "there is no page 4",
         false},
        {"read-only output folder",
         {"split", "--every", "2", "--out", unwritable, src},
         {},
         5,
         "could not be written",
         false},
        {"output folder that cannot be made",
         {"split", "--every", "2", "--out", src + "/none", src},
         {},
         5,
         "cannot be created",
         false},
    };
    for (const Case& c : cases) {
        if (c.NeedsQpdf && !qpdf)
            continue;
        SCOPED_TRACE(c.Label);
        const TRun run = Cli(c.Args, c.Env);
        EXPECT_EQ(run.Code, c.Code) << run.Err;
        EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
        // After any failure stdout is empty and neither the out folder nor the read-only folder
        // holds a file, so no partial output is left behind.
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(Names(Folder() / "out"), std::set<std::string>{});
        EXPECT_EQ(Names(readOnly), std::set<std::string>{});
        // A password never reaches the output, whatever happens.
        EXPECT_EQ(run.Err.find("wrong\n"), std::string::npos);
        EXPECT_EQ(run.Err.find("=user"), std::string::npos);
    }
}

TEST_F(CliEndToEndTest, PasswordsComeFromTheEnvironmentOrAFile)
{
    if (!m_tools)
        GTEST_SKIP() << "qpdf or poppler-utils missing";
    // Three encrypted copies of the 3-page source: AES-128 with a user password, RC4-128 with an
    // empty user password so it opens without one, and AES-256.
    const fs::path secret = Encrypted({"user", "owner", "128", "--use-aes=y"}, "Secret.pdf");
    const fs::path open = Encrypted({"", "owner", "128"}, "Open.pdf");
    const fs::path strong = Encrypted({"user", "owner", "256"}, "Strong.pdf");
    struct Case
    {
        const char* Label;
        const char* FileText; // nullptr: no --password-file
        std::vector<std::string> Env;
        fs::path Source;
    };
    // The owner password opens a file as the user one does. A password file supplies only its
    // first line, with the CR LF removed, and when both sources are given it wins over
    // FOLIVEX_PASSWORD.
    const Case cases[] = {
        {"environment", nullptr, {"FOLIVEX_PASSWORD=user"}, secret},
        {"environment, owner password", nullptr, {"FOLIVEX_PASSWORD=owner"}, secret},
        {"AES-256 from the environment", nullptr, {"FOLIVEX_PASSWORD=user"}, strong},
        {"AES-256 from a file", "owner\n", {}, strong},
        {"file, first line without its CR LF", "user\r\nsecond line\n", {}, secret},
        {"file without a line end", "user", {}, secret},
        {"the file before the environment", "user\n", {"FOLIVEX_PASSWORD=wrong"}, secret},
        {"empty user password needs none", nullptr, {}, open},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        fs::remove_all(Folder() / "out");
        fs::create_directories(Folder() / "out");
        // --extract 2-3 puts pages 2 and 3 into a single output named <stem>_001.pdf.
        std::vector<std::string> args = {"split", "--extract", "2-3", "--out",
                                         (Folder() / "out").string()};
        if (c.FileText) {
            // The password file lives in run, outside in and out, so it never shows up among the
            // outputs.
            const fs::path file = Folder() / "run" / "pw.txt";
            WriteFile(file, c.FileText);
            args.insert(args.end(), {"--password-file", file.string()});
        }
        args.push_back(c.Source.string());
        const TRun run = Cli(args, c.Env);
        ASSERT_EQ(run.Code, 0) << run.Err;
        const fs::path output = Folder() / "out" / (c.Source.stem().string() + "_001.pdf");
        EXPECT_EQ(run.Out, output.string() + "\n");
        // Outputs are written in the clear.
        EXPECT_TRUE(QpdfCheckPasses(output));
        // No /Encrypt anywhere in the raw bytes means the output carries no encryption dictionary.
        EXPECT_EQ(ReadFile(output).find("/Encrypt"), std::string::npos);
        EXPECT_EQ(PrintedPages(output), (std::vector<int>{2, 3}));
    }
}

TEST_F(CliEndToEndTest, InfoPrintsLabelledItems)
{
    // Needs no external tool. Only the "File name:" label and a page count of 3 are checked, with
    // any spacing after "Pages:".
    const TRun run = Cli({"info", MakeSource(3).string()});
    ASSERT_EQ(run.Code, 0) << run.Err;
    EXPECT_NE(run.Out.find("File name:"), std::string::npos) << run.Out;
    EXPECT_TRUE(std::regex_search(run.Out, std::regex(R"(Pages:\s+3\n)"))) << run.Out;
}

TEST_F(CliEndToEndTest, RenderAndThumbsWritePageImages)
{
    const std::string src = MakeSource(3).string();
    const fs::path out = Folder() / "out";
    fs::create_directories(out);
    const TRun render = Cli(
        {"render", "--page", "2", "--format", "png", "--out", (out / "page.png").string(), src});
    ASSERT_EQ(render.Code, 0) << render.Err;
    // render prints the written path on stdout, and the file's first 8 bytes must be the PNG
    // signature.
    EXPECT_EQ(render.Out, (out / "page.png").string() + "\n");
    std::ifstream png(out / "page.png", std::ios::binary);
    std::string signature(8, '\0');
    png.read(signature.data(), 8);
    EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n");
    // thumbs writes one JPEG per page, with unpadded numbers, into the same folder, so page.png
    // from the render is still listed.
    const TRun thumbs = Cli({"thumbs", "--out", out.string(), src});
    ASSERT_EQ(thumbs.Code, 0) << thumbs.Err;
    EXPECT_EQ(Names(out),
              (std::set<std::string>{"Report_1.jpg", "Report_2.jpg", "Report_3.jpg", "page.png"}));
}

// What the user already has is never replaced unasked, names stay inside the output folder, a
// missing output folder is made, and nothing that is no regular file is read.
TEST_F(CliEndToEndTest, ExistingFilesNamesFoldersAndFifos)
{
    const std::string src = MakeSource(3).string();
    const fs::path out = Folder() / "out";
    // The first split writes Report_001 to Report_003.pdf, and a user's file then takes the place
    // of the second.
    ASSERT_EQ(Cli({"split", "--every", "1", "--out", out.string(), src}).Code, 0);
    WriteFile(out / "Report_002.pdf", "mine");

    // Without --overwrite the run exits 5 before writing anything. Its message names the first
    // existing output and counts the other 2, and the user's content survives.
    TRun run = Cli({"split", "--every", "1", "--out", out.string(), src});
    EXPECT_EQ(run.Code, 5) << run.Err;
    EXPECT_NE(run.Err.find("Report_001.pdf' exists already (and 2 other output files)"),
              std::string::npos)
        << run.Err;
    EXPECT_NE(run.Err.find("--overwrite"), std::string::npos) << run.Err;
    EXPECT_EQ(ReadFile(out / "Report_002.pdf"), "mine");
    EXPECT_EQ(run.Out, "");

    run = Cli({"split", "--every", "1", "--overwrite", "--out", out.string(), src});
    EXPECT_EQ(run.Code, 0) << run.Err;
    EXPECT_NE(ReadFile(out / "Report_002.pdf"), "mine");

    // A folder in place of an output: the files before it are written, the run fails.
    fs::remove_all(out);
    // A directory named like the second output cannot be replaced even with --overwrite, so the
    // run exits 5.
    fs::create_directories(out / "Report_002.pdf");
    run = Cli({"split", "--every", "1", "--overwrite", "--out", out.string(), src});
    EXPECT_EQ(run.Code, 5) << run.Err;
    EXPECT_NE(run.Err.find("could not be written"), std::string::npos) << run.Err;

    // A missing output folder is made, parents and all.
    const fs::path deep = Folder() / "new" / "deeper";
    // --every 2 on 3 pages gives two files, in a folder made together with its missing parent.
    run = Cli({"split", "--every", "2", "--out", deep.string(), src});
    EXPECT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(Names(deep), (std::set<std::string>{"Report_001.pdf", "Report_002.pdf"}));

    // Remove lists as extract reads them.
    struct ListCase
    {
        const char* List;
        int Code;
        std::vector<int> Pages;
    };
    // On the 3-page source the reversed range "3-2" removes pages 2 and 3, and the open range "2-"
    // removes page 2 to the end, so both leave page 1. "12" names no page and "0" is no page
    // number, so both exit 4.
    for (const ListCase& c : {ListCase{"3-2", 0, {1}}, ListCase{"2-", 0, {1}},
                              ListCase{"12", 4, {}}, ListCase{"0", 4, {}}}) {
        SCOPED_TRACE(c.List);
        // out is removed before each run, so a failed run must leave it empty or absent; Names
        // treats a missing folder as empty.
        fs::remove_all(out);
        run = Cli({"split", "--remove", c.List, "--out", out.string(), src});
        EXPECT_EQ(run.Code, c.Code) << run.Err;
        if (c.Code == 0 && m_tools) {
            EXPECT_EQ(PrintedPages(out / "Report_001.pdf"), c.Pages);
        }
        if (c.Code != 0) {
            EXPECT_TRUE(Names(out).empty());
        }
    }

    // A pattern whose names would leave the output folder.
    run = Cli({"split", "--every", "1", "--pattern", "{../x}_{000}", "--out", out.string(), src});
    // The pattern's literal part holds "../", which would put files outside out. It is rejected as
    // a usage error with exit 1, and nothing appears one level up.
    EXPECT_EQ(run.Code, 1) << run.Err;
    EXPECT_NE(run.Err.find("without \"/\""), std::string::npos) << run.Err;
    EXPECT_FALSE(fs::exists(Folder() / "x_001.pdf"));

    // A FIFO as the source or the password file would block for ever.
    const fs::path fifo = Folder() / "in" / "pipe.pdf";
    // The FIFO has no writer, so reading it would wait. The run must reject it as not a regular
    // file, with exit 2 as the source and exit 3 as the password file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    run = Cli({"info", fifo.string()});
    EXPECT_EQ(run.Code, 2) << run.Err;
    EXPECT_NE(run.Err.find("not a regular file"), std::string::npos) << run.Err;
    run = Cli({"info", "--password-file", fifo.string(), src});
    EXPECT_EQ(run.Code, 3) << run.Err;
    EXPECT_NE(run.Err.find("not a regular file"), std::string::npos) << run.Err;
}

// The password is handed to the library as text, whatever the encryption needs made of it.
TEST_F(CliEndToEndTest, NonAsciiPasswordsOpenEveryEncryption)
{
    if (!HaveTool("qpdf"))
        GTEST_SKIP() << "qpdf missing";
    // A password with non-ASCII UTF-8 bytes, set by qpdf on both an AES-128 and an AES-256 file.
    const std::string password = "caf\xC3\xA9";
    const std::vector<std::vector<std::string>> encryptions = {
        {password, "owner", "128", "--use-aes=y"},
        {password, "owner", "256"},
    };
    for (const auto& args : encryptions) {
        // args[2] is the key length. It serves as the trace label and goes into the file name, so
        // the two encrypted files do not clash.
        SCOPED_TRACE(args[2]);
        fs::remove_all(Folder() / "out");
        const fs::path file = Encrypted(args, "Cafe" + args[2] + ".pdf");
        const TRun run =
            Cli({"split", "--every", "1", "--out", (Folder() / "out").string(), file.string()},
                {"FOLIVEX_PASSWORD=" + password});
        EXPECT_EQ(run.Code, 0) << run.Err;
        // Three pages split one per file give exactly three outputs.
        EXPECT_EQ(Names(Folder() / "out").size(), 3u);
    }
}

// What the load mended is said where the repair is: a one-page file claiming nine pages.
TEST_F(CliEndToEndTest, LoadWarningsAreShown)
{
    // The page tree claims /Count 9 but lists one kid, and that page has no contents or resources.
    const fs::path source = Folder() / "in" / "Liar.pdf";
    WriteFile(source,
              test::TPdfTemplate::Build(
                  "%PDF-1.4\n"
                  "{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
                  "{{obj 2 0}} << /Type /Pages /Kids [ 3 0 R ] /Count 9 >> endobj\n"
                  "{{obj 3 0}} << /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 200 ] >> endobj\n"
                  "{{xref}}trailer\n<< /Size {{size}} /Root 1 0 R >>\n"
                  "startxref\n{{startxref}}\n%%EOF\n"));
    TRun run = Cli({"info", source.string()});
    EXPECT_EQ(run.Code, 0) << run.Err;
    // info still exits 0, and the warning on stderr names the source path. split shows the same
    // warning and writes only the one real page.
    EXPECT_NE(run.Err.find("warning: The file '" + source.string() + "' states a page count"),
              std::string::npos)
        << run.Err;
    run = Cli({"split", "--every", "1", "--out", (Folder() / "out").string(), source.string()});
    EXPECT_EQ(run.Code, 0) << run.Err;
    EXPECT_NE(run.Err.find("states a page count"), std::string::npos) << run.Err;
    EXPECT_EQ(Names(Folder() / "out"), std::set<std::string>{"Liar_001.pdf"});
}

// A source named in Latin-1 bytes is opened, and the outputs carry the same bytes.
TEST_F(CliEndToEndTest, SourceNamesThatAreNotUtf8)
{
    const fs::path source = MakeSource(2, "\xE9t\xE9.pdf");
    const TRun run =
        Cli({"split", "--every", "1", "--out", (Folder() / "out").string(), source.string()});
    EXPECT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(Names(Folder() / "out"),
              (std::set<std::string>{"\xE9t\xE9_001.pdf", "\xE9t\xE9_002.pdf"}));
}

// Text fields reach the terminal with control characters escaped.
TEST_F(CliEndToEndTest, InfoEscapesControlCharacters)
{
    const fs::path source = Folder() / "in" / "Titled.pdf";
    WriteFile(
        source,
        test::TPdfTemplate::Build(
            "%PDF-1.4\n"
            "{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
            "{{obj 2 0}} << /Type /Pages /Kids [ 3 0 R ] /Count 1 >> endobj\n"
            "{{obj 3 0}} << /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 200 ] >> endobj\n"
            "{{obj 4 0}} << /Title <FEFF0045001B005B0032004A0000> /Author (A\\\\B) >> endobj\n"
            "{{xref}}trailer\n<< /Size {{size}} /Root 1 0 R /Info 4 0 R >>\n"
            "startxref\n{{startxref}}\n%%EOF\n"));
    // /Title is a UTF-16 string with a byte-order mark, holding control characters. /Author is a
    // literal string whose escaped backslash stands for one backslash.
    const TRun run = Cli({"info", source.string()});
    ASSERT_EQ(run.Code, 0) << run.Err;
    // No raw ESC or NUL byte may reach stdout; the expected line shows them as \x escapes. The
    // Author's single backslash is printed doubled.
    EXPECT_EQ(run.Out.find('\x1B'), std::string::npos);
    EXPECT_EQ(run.Out.find('\0'), std::string::npos);
    EXPECT_NE(run.Out.find("E\\x1B[2J\\x00\n"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("A\\\\B\n"), std::string::npos) << run.Out;
}

// A damaged source is read from a rebuilt object table: the split goes through, its outputs
// are sound, and stderr says the file was repaired; a sound source gets no such line.
TEST_F(CliEndToEndTest, DamagedSourcesAreRepairedWithAWarning)
{
    if (!m_tools)
        GTEST_SKIP() << "qpdf or poppler-utils missing";
    struct Case
    {
        const char* Label;
        std::function<std::string(std::string)> Damage;
        bool Repaired;
    };
    // Each Damage function takes the sound 4-page source and returns the bytes to write back.
    // "sound" returns them unchanged and must give no repair warning. The third case cuts the file
    // at the last "xref\n0 ", dropping the table, the trailer, startxref and %%EOF.
    const Case cases[] = {
        {"sound", [](std::string pdf) { return pdf; }, false},
        {"startxref points nowhere",
         [](std::string pdf) {
             // "startxref\n" is 10 characters, so at is the offset's first digit. The digits up to
             // the next newline become 99999999, far past the end of this small file.
             const size_t at = pdf.rfind("startxref\n") + 10;
             return pdf.replace(at, pdf.find('\n', at) - at, "99999999");
         },
         true},
        {"no table and no trailer",
         [](std::string pdf) { return pdf.substr(0, pdf.rfind("xref\n0 ")); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        fs::remove_all(Folder() / "out");
        fs::create_directories(Folder() / "out");
        const fs::path source = MakeSource(4);
        WriteFile(source, c.Damage(ReadFile(source)));

        // info must still count all 4 pages after the repair.
        const TRun info = Cli({"info", source.string()});
        ASSERT_EQ(info.Code, 0) << info.Err;
        EXPECT_TRUE(std::regex_search(info.Out, std::regex(R"(Pages:\s+4\n)"))) << info.Out;

        const TRun run =
            Cli({"split", "--every", "1", "--out", (Folder() / "out").string(), source.string()});
        ASSERT_EQ(run.Code, 0) << run.Err;
        // The repair warning must appear exactly when the case is damaged: "warning:" and the
        // repair phrase together for a damaged source, and not both for the sound one.
        EXPECT_EQ(run.Err.find("warning:") != std::string::npos &&
                      run.Err.find("is damaged and was repaired") != std::string::npos,
                  c.Repaired)
            << run.Err;
        EXPECT_EQ(Names(Folder() / "out"),
                  (std::set<std::string>{"Report_001.pdf", "Report_002.pdf", "Report_003.pdf",
                                         "Report_004.pdf"}));
        for (int page = 1; page <= 4; ++page) {
            // With four pages the zero-padded names run from Report_001 to Report_004, so
            // "Report_00" plus one digit covers them.
            const fs::path output =
                Folder() / "out" / ("Report_00" + std::to_string(page) + ".pdf");
            EXPECT_TRUE(QpdfCheckPasses(output)) << output;
            EXPECT_EQ(PrintedPages(output), std::vector<int>{page}) << output;
        }
    }
}

// The window rotates its log at start-up; a command line run beside it must not cut it.
TEST_F(CliEndToEndTest, LeavesTheWindowsLogAlone)
{
    // log1.txt beside the binary is read before the run, so its presence and content can be
    // compared afterwards.
    const fs::path besideBinary = fs::path(FOLIVEX_CLI_PATH).parent_path() / "Log";
    const fs::path log1 = besideBinary / "log1.txt";
    std::error_code ec;
    const bool hadLog = fs::exists(log1, ec);
    const std::string before = hadLog ? ReadFile(log1) : std::string();
    // XDG_STATE_HOME points at a folder that does not exist, and the run must leave it uncreated.
    const std::string state = "XDG_STATE_HOME=" + (Folder() / "state").string();
    const TRun run =
        Cli({"split", "--every", "1", "--out", (Folder() / "out").string(), MakeSource(2).string()},
            {state});
    ASSERT_EQ(run.Code, 0) << run.Err;
    EXPECT_FALSE(fs::exists(Folder() / "state"));
    EXPECT_EQ(fs::exists(log1, ec), hadLog);
    if (hadLog) {
        EXPECT_EQ(ReadFile(log1), before);
    }
}

// Real files: every page split into its own file renders as the source page does.
TEST_F(CliEndToEndTest, CorpusFilesSplitIntoPagesThatRenderAsTheSource)
{
    const fs::path corpus = LUMORA_CORPUS_DIR;
    // The corpus is optional: without its manifest the test skips, and each listed file that is
    // absent is skipped too.
    if (!fs::exists(corpus / "MANIFEST.tsv"))
        GTEST_SKIP() << "no corpus at " << corpus;
    if (!m_tools)
        GTEST_SKIP() << "qpdf or poppler-utils missing";
    struct Case
    {
        const char* File;
        const char* Password;
        int Pages;
    };
    // Pages is how many outputs the split must give. Password is "" for files that open without
    // one, so neither FOLIVEX_PASSWORD nor -upw is set for them.
    const Case cases[] = {
        {"filters-lzw-rl-a85-imagemagick.pdf", "", 6},
        {"pages-rotated-pypdf.pdf", "", 4},
        {"font-type1-pdftex-multicolumn.pdf", "", 3},
        {"cs-lab-indexed-distiller.pdf", "", 1},
        {"enc-aes-128-xfa-form.pdf", "", 4},
        {"enc-rc4-40-quartz-ibooks.pdf", "password", 4},
        {"enc-aes-128-libreoffice.pdf", "baz", 1},
    };
    // Grey renders at 36 dpi of one page of a file.
    auto render = [&](const fs::path& file, int page, const std::string& password) {
        // With -singlefile, pdftoppm writes stem.pgm in run. The file is removed after reading, so
        // the next render cannot pick up a stale image, and a failed render returns an empty
        // string.
        const fs::path stem = Folder() / "run" / "page";
        std::vector<std::string> args = {"pdftoppm",
                                         "-r",
                                         "36",
                                         "-gray",
                                         "-singlefile",
                                         "-f",
                                         std::to_string(page),
                                         "-l",
                                         std::to_string(page)};
        if (!password.empty())
            args.insert(args.end(), {"-upw", password});
        args.insert(args.end(), {file.string(), stem.string()});
        const TRun run = Tool(args);
        std::string image = run.Code == 0 ? ReadFile(stem.string() + ".pgm") : std::string();
        fs::remove(stem.string() + ".pgm");
        return image;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        const fs::path source = corpus / c.File;
        if (!fs::exists(source))
            continue;
        fs::remove_all(Folder() / "out");
        fs::create_directories(Folder() / "out");
        std::vector<std::string> env;
        if (*c.Password)
            env.push_back(std::string("FOLIVEX_PASSWORD=") + c.Password);
        const TRun run = Cli(
            {"split", "--every", "1", "--out", (Folder() / "out").string(), source.string()}, env);
        ASSERT_EQ(run.Code, 0) << run.Err;
        const std::string stem = source.stem().string();
        for (int page = 1; page <= c.Pages; ++page) {
            char name[32];
            std::snprintf(name, sizeof name, "_%03d.pdf", page);
            const fs::path output = Folder() / "out" / (stem + name);
            ASSERT_TRUE(fs::exists(output)) << output;
            EXPECT_TRUE(QpdfCheckPasses(output)) << output;
            // The source page is rendered with the source's password. The output holds one
            // unprotected page, so it is rendered as page 1 with no password.
            const std::string expected = render(source, page, c.Password);
            const std::string actual = render(output, 1, "");
            ASSERT_FALSE(expected.empty());
            // The size covers the whole PGM file, header included, so equal sizes mean equal
            // dimensions.
            ASSERT_EQ(actual.size(), expected.size()) << "page " << page;
            // Same size; grey levels may differ by rounding where a filter was re-encoded.
            double difference = 0;
            // The mean absolute difference per byte must stay below one grey level. A total of 500
            // over 1000 bytes gives 0.5 and passes.
            for (size_t i = 0; i < actual.size(); ++i)
                difference += std::abs(int(uint8_t(actual[i])) - int(uint8_t(expected[i])));
            EXPECT_LT(difference / double(actual.size()), 1.0) << "page " << page;
        }
        // Besides one file per page, the output folder holds nothing else.
        EXPECT_EQ(Names(Folder() / "out").size(), size_t(c.Pages));
    }
}

} // namespace
} // namespace lumora
