// Loading files written by another PDF tool (qpdf) and the developer corpus, checked against
// what qpdf itself reads from them.

#include "LumoraDocument.h"
#include "LumoraXRef.h"
#include "PdfTemplate.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace lumora;
using lumora::test::TPdfTemplate;
namespace fs = std::filesystem;

namespace {

bool HaveQpdf()
{
    // std::system returns 0 only when the shell ran the command and it exited with status 0, so a
    // missing qpdf binary or a failing qpdf both count as absent; all output is thrown away.
    return std::system("qpdf --version >/dev/null 2>&1") == 0;
}

std::string Quote(const fs::path& path)
{
    // Wraps the path in single quotes so that the shell takes a path with spaces as one word.
    return "'" + path.string() + "'";
}

// Runs a shell command; its standard output, and its exit status in `status`.
std::string RunCommand(const std::string& command, int& status)
{
    std::string out;
    // Standard error is sent to /dev/null so that only standard output reaches the pipe; the read
    // mode makes the command's output the stream read below.
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) {
        status = -1;
        return out;
    }
    char buffer[4096];
    // Reads in 4096-byte blocks until fread returns 0, at end of output or on a read error.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    const int raw = ::pclose(pipe);
    // A command killed by a signal has no exit status, so it reports -1, the same as a pipe that
    // could not be opened.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // istreambuf_iterator copies raw bytes without skipping whitespace; a file that cannot be
    // opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Per-test scratch directory, created on construction and removed with all its contents on
// destruction.
class TTempDir
{
  public:
    TTempDir()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name and the process id go into the name, so that two test processes running at
        // once do not share a directory.
        m_path = fs::temp_directory_path() /
                 ("lumora-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
        fs::create_directories(m_path);
    }
    ~TTempDir()
    {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails.
        fs::remove_all(m_path, ec);
    }
    const fs::path& Path() const { return m_path; }

  private:
    fs::path m_path;
};

// Every stream reachable from the catalog, decoded, in a walk that visits dictionary keys in
// sorted order: independent of object numbers and key order, which qpdf rewrites.
void CollectStreams(TPDFObject* object, std::set<const TPDFObject*>& seen, std::vector<TBytes>& out)
{
    // The seen set holds resolved objects, so an object reached through two references (the font
    // shared by both pages, for instance) is collected once, and reference cycles end.
    object = ResolveOnce(object);
    if (!object || !seen.insert(object).second)
        return;
    const TPDFDictionary* dict = AsKind<TPDFDictionary>(object);
    // A stream's data is appended before its dictionary is walked, so each stream comes before the
    // streams it points to.
    if (const auto* stream = AsKind<TPDFStream>(object)) {
        out.push_back(stream->GetDecodedData());
        dict = stream->Dictionary();
    }
    if (dict) {
        // The std::map orders keys bytewise: on a page, Contents comes before MediaBox, Parent,
        // Resources and Type, so its content stream is collected first.
        std::map<TBytes, TPDFObject*> sorted;
        for (int i = 0; i < dict->EntryCount(); ++i)
            sorted.emplace(dict->EntryAt(i).Key->Value, dict->EntryAt(i).Value);
        for (const auto& [key, value] : sorted)
            if (key != "Parent")
                CollectStreams(value, seen, out);
    } else if (const auto* array = AsKind<TPDFArray>(object)) {
        for (int i = 0; i < array->Count(); ++i)
            CollectStreams(array->Item(i), seen, out);
    }
}

// The walk starts at the catalog, so the Info dictionary is not visited; its streams, if it had
// any, would not be compared.
std::vector<TBytes> ReachableStreams(TPDFDocument& doc)
{
    std::set<const TPDFObject*> seen;
    std::vector<TBytes> out;
    CollectStreams(doc.GetCatalog(), seen, out);
    return out;
}

// A two-page file whose {{...}} placeholders TPdfTemplate::Build fills in; object 8 is reachable
// only through the trailer's /Info, so its title is checked separately.
const char* const kSmallDocument =
    "%PDF-1.4\n"
    "{{obj 1 0}}\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    "{{obj 2 0}}\n<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>\nendobj\n"
    "{{obj 3 0}}\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << "
    "/F1 7 0 R >> >> /Contents 4 0 R >>\nendobj\n"
    "{{obj 4 0}}\n<< /Length {{streamlen}} >>\nstream\nBT /F1 24 Tf 50 100 Td (Page 1) Tj "
    "ET\nendstream\nendobj\n"
    "{{obj 5 0}}\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << "
    "/F1 7 0 R >> >> /Contents 6 0 R >>\nendobj\n"
    "{{obj 6 0}}\n<< /Length {{streamlen}} >>\nstream\nBT /F1 24 Tf 50 100 Td (Page 2) Tj "
    "ET\nendstream\nendobj\n"
    "{{obj 7 0}}\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n"
    "{{obj 8 0}}\n<< /Title (Fixture) >>\nendobj\n"
    "{{xref}}trailer\n<< /Size {{size}} /Root 1 0 R /Info 8 0 R >>\n"
    "startxref\n{{startxref}}\n%%EOF\n";

void ExpectEveryObjectResolves(TPDFDocument& doc)
{
    // Loads each indirect object the document lists; a null or PDF-null result for any of them
    // means an entry points at nothing usable.
    for (int i = 0; i < doc.ObjectCount(); ++i) {
        TPDFIndObj& object = *doc.ObjectAt(i);
        const TPDFObject* value = doc.LoadObject(object);
        // An ASSERT in a helper only returns from the helper, so one bad object stops this scan
        // but not the calling test.
        ASSERT_NE(value, nullptr) << object.ObjectNumber;
        EXPECT_FALSE(value->IsNull()) << "object " << object.ObjectNumber;
    }
}

} // namespace

TEST(DocumentReference, QpdfVariantsLoadLikeThePlainFile)
{
    if (!HaveQpdf())
        GTEST_SKIP() << "qpdf is not installed";
    TTempDir dir;
    const fs::path plain = dir.Path() / "plain.pdf";
    std::ofstream(plain, std::ios::binary) << TPdfTemplate::Build(kSmallDocument);
    TPDFDocument reference;
    ASSERT_TRUE(reference.LoadFromFile(plain));
    // The three-stream list from the hand-written file is the reference every qpdf rewrite must
    // match byte for byte after decoding.
    const std::vector<TBytes> expected = ReachableStreams(reference);
    // Two page contents and page 1's empty marker stream, appended when page 1 is selected.
    ASSERT_EQ(expected.size(), 3u);

    struct Case
    {
        const char* Name;
        const char* Options;
        bool Linearized;
    };
    // Linearized is what IsLinearized must report for the rewritten file; object streams alone do
    // not make a file linearized.
    const Case cases[] = {
        {"classic", "--object-streams=disable", false},
        {"object streams", "--object-streams=generate", false},
        {"linearized", "--linearize", true},
        {"linearized with object streams", "--linearize --object-streams=generate", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case overwrites the same output file, so only the file from the current case is
        // read.
        const fs::path out = dir.Path() / "out.pdf";
        int status = 0;
        RunCommand("qpdf " + std::string(c.Options) + " " + Quote(plain) + " " + Quote(out),
                   status);
        ASSERT_EQ(status, 0);
        TPDFDocument doc;
        ASSERT_TRUE(doc.LoadFromFile(out));
        // If this fails, the check that every object resolves and the stream comparison still run,
        // so one loading error shows up in more than one place.
        EXPECT_EQ(doc.IsLinearized(), c.Linearized);
        ExpectEveryObjectResolves(doc);
        EXPECT_EQ(ReachableStreams(doc), expected);
        const auto* info = AsKind<TPDFDictionary>(ResolveOnce(doc.Trailer()->GetValue("Info")));
        ASSERT_NE(info, nullptr);
        // This throws no check of its own when /Title is missing or not a string; the info pointer
        // was asserted non-null just before.
        EXPECT_EQ(AsKind<TPDFString>(info->GetValue("Title"))->Value, "Fixture");
    }
}

TEST(DocumentReference, IncrementalUpdateOnQpdfOutput)
{
    if (!HaveQpdf())
        GTEST_SKIP() << "qpdf is not installed";
    TTempDir dir;
    const fs::path plain = dir.Path() / "plain.pdf";
    std::ofstream(plain, std::ios::binary) << TPdfTemplate::Build(kSmallDocument);
    for (const char* options : {"--object-streams=disable", "--object-streams=generate"}) {
        SCOPED_TRACE(options);
        const fs::path out = dir.Path() / "out.pdf";
        int status = 0;
        // --static-id gives qpdf's output a fixed /ID, so the bytes of base do not change from run
        // to run.
        RunCommand("qpdf --static-id " + std::string(options) + " " + Quote(plain) + " " +
                       Quote(out),
                   status);
        ASSERT_EQ(status, 0);
        const std::string base = ReadFile(out);
        TPDFDocument before;
        ASSERT_TRUE(before.LoadFromBytes(base));
        const TPDFIndRef* infoRef = AsKind<TPDFIndRef>(before.Trailer()->GetValue("Info"));
        const TPDFIndRef* rootRef = AsKind<TPDFIndRef>(before.Trailer()->GetValue("Root"));
        ASSERT_TRUE(infoRef && rootRef);
        const std::string info = std::to_string(infoRef->RefNumber);
        // The file's own /Size: loading raised the one in memory for page 1's marker stream.
        const std::string size = std::to_string(before.Trailer()->GetInteger("Size", 0) - 1);
        // A classic section even after a cross-reference stream: readers must follow both.
        const std::string updated = TPdfTemplate::Append(
            base, "\n{{obj " + info +
                      " 0}}\n<< /Title (Updated) >>\nendobj\n{{xref}}"
                      "trailer\n<< /Size " +
                      size + " /Root " + std::to_string(rootRef->RefNumber) + " 0 R /Info " + info +
                      " 0 R /Prev " + std::to_string(TPdfTemplate::LastStartXRef(base)) +
                      " >>\nstartxref\n{{startxref}}\n%%EOF\n");
        std::ofstream(dir.Path() / "updated.pdf", std::ios::binary) << updated;
        // qpdf checks the hand-built update independently, so a failure here points at the
        // appended bytes rather than at the loader.
        RunCommand("qpdf --check " + Quote(dir.Path() / "updated.pdf"), status);
        EXPECT_EQ(status, 0) << "qpdf rejects the update";

        TPDFDocument doc;
        ASSERT_TRUE(doc.LoadFromBytes(updated));
        // An update that only redefines an existing number adds no object, so both documents list
        // the same count.
        EXPECT_EQ(doc.ObjectCount(), before.ObjectCount());
        ExpectEveryObjectResolves(doc);
        // The page content is untouched by the update, so the streams reachable from the catalog
        // must be the same as before it.
        EXPECT_EQ(ReachableStreams(doc), ReachableStreams(before));
        // Resolving by number must give the definition from the newest revision, which holds the
        // new title.
        const auto* dict = AsKind<TPDFDictionary>(doc.ResolveObject(infoRef->RefNumber));
        ASSERT_NE(dict, nullptr);
        EXPECT_EQ(AsKind<TPDFString>(dict->GetValue("Title"))->Value, "Updated");
    }
}

namespace {

struct TCorpusFile
{
    std::string Name;
    bool Encrypted = false;
    /// `qpdf --check` found nothing wrong (the manifest's "damaged" column is "no").
    bool Sound = false;
};

// Reads MANIFEST.tsv, a tab-separated table whose first line names the columns; each following row
// names one file.
std::vector<TCorpusFile> CorpusFiles(const fs::path& dir)
{
    std::vector<TCorpusFile> files;
    std::ifstream manifest(dir / "MANIFEST.tsv");
    auto split = [](const std::string& line) {
        std::vector<std::string> columns;
        std::stringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');)
            columns.push_back(field);
        return columns;
    };
    std::string line;
    std::getline(manifest, line);
    const std::vector<std::string> names = split(line);
    const auto column = [&names](const char* name) {
        // A column name not in the header gives an index equal to the header's width, so rows are
        // then kept only if they have more fields than the header.
        return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
    };
    const size_t encryption = column("encryption");
    const size_t damaged = column("damaged");
    while (std::getline(manifest, line)) {
        const std::vector<std::string> columns = split(line);
        // Rows too short to hold both columns, and rows whose first field does not end in .pdf,
        // are left out.
        if (columns.size() > std::max(encryption, damaged) && columns[0].ends_with(".pdf"))
            files.push_back({columns[0], columns[encryption] != "none", columns[damaged] == "no"});
    }
    return files;
}

// In-use objects as qpdf lists them, or -1 when qpdf cannot list them.
int QpdfObjectCount(const fs::path& file)
{
    int status = 0;
    const std::string listing = RunCommand("qpdf --show-xref " + Quote(file), status);
    // qpdf exits with 3 when it has only warnings, and its listing is still used then; any other
    // non-zero status means no count.
    if (status != 0 && status != 3)
        return -1;
    int count = 0;
    std::istringstream lines(listing);
    // Each in-use object appears on one line of --show-xref, either as an uncompressed object at
    // an offset or as one stored in an object stream; free entries match neither pattern.
    for (std::string l; std::getline(lines, l);)
        if (l.find(": uncompressed;") != std::string::npos ||
            l.find(": compressed;") != std::string::npos)
            ++count;
    return count;
}

// The number of the reference that follows `key` in qpdf's text of one object, -1 when none.
int ReferenceAfter(const std::string& text, const std::string& key)
{
    // The key is searched with a trailing space, so in "/Root 1 0 R" atoi reads the 1 that follows
    // it.
    const size_t at = text.find(key + " ");
    if (at == std::string::npos)
        return -1;
    return std::atoi(text.c_str() + at + key.size() + 1);
}

// The catalog's and the page tree root's object numbers as qpdf reads them.
std::pair<int, int> QpdfRootAndPages(const fs::path& file)
{
    int status = 0;
    const std::string trailer = RunCommand("qpdf --show-object=trailer " + Quote(file), status);
    const int root = ReferenceAfter(trailer, "/Root");
    // A trailer without a usable /Root leaves both numbers unknown, and the catalog is not
    // fetched.
    if (root <= 0)
        return {-1, -1};
    const std::string catalog =
        RunCommand("qpdf --show-object=" + std::to_string(root) + " " + Quote(file), status);
    return {root, ReferenceAfter(catalog, "/Pages")};
}

int OurReference(const TPDFDictionary* dict, const char* key)
{
    // A missing dictionary, a missing key and a direct value all give -1, the same value as a
    // missing number on qpdf's side.
    const auto* ref = dict ? AsKind<TPDFIndRef>(dict->GetValue(key)) : nullptr;
    return ref ? ref->RefNumber : -1;
}

} // namespace

TEST(DocumentReference, Corpus)
{
    // LUMORA_CORPUS_DIR comes from the build; the test skips when that directory has no manifest.
    const fs::path dir = LUMORA_CORPUS_DIR;
    if (!fs::exists(dir / "MANIFEST.tsv"))
        GTEST_SKIP() << "no corpus at " << dir;
    if (!HaveQpdf())
        GTEST_SKIP() << "qpdf is not installed";
    int checked = 0;
    for (const TCorpusFile& file : CorpusFiles(dir)) {
        SCOPED_TRACE(file.Name);
        const fs::path path = dir / file.Name;
        const int expected = QpdfObjectCount(path);
        // Files qpdf found fault with count when qpdf can read them: the encrypted ones have
        // their own test, and damaged ones must come out as qpdf rebuilds them.
        if (!file.Sound && (expected < 0 || file.Encrypted))
            continue;
        if (file.Encrypted) {
            // Decryption is not part of loading the cross-reference: only the chain is checked.
            const std::string bytes = ReadFile(path);
            TPDFXRefReader reader(bytes);
            // The set counts each object number once, even when several sections of the chain list
            // the same number.
            std::set<int32_t> numbers;
            reader.OnXRefEntry = [&numbers](int32_t n, int64_t, char type, int64_t) {
                // Only in-use entries, 'n' for an offset and 'c' for an object stream, are
                // counted, matching what QpdfObjectCount counts.
                if (type == 'n' || type == 'c')
                    numbers.insert(n);
            };
            EXPECT_TRUE(reader.ReadSection(reader.FindStartXRef()));
            if (expected >= 0) {
                EXPECT_EQ(static_cast<int>(numbers.size()), expected);
            }
            continue;
        }
        TPDFDocument doc;
        const bool loaded = doc.LoadFromFile(path);
        // qpdf's view of the catalog and page tree is taken before the outcome of our load is
        // known, because both branches below use it.
        const auto [root, pages] = QpdfRootAndPages(path);
        if (!loaded && !file.Sound) {
            // qpdf rebuilds it, but without a page tree either.
            int status = 0;
            // The pipe's output is read as a page count: an empty output from a qpdf that fails
            // also reads as 0.
            EXPECT_EQ(
                std::atoi(RunCommand("(qpdf --show-npages " + Quote(path) + " 2>/dev/null)", status)
                              .c_str()),
                0);
            continue;
        }
        ASSERT_TRUE(loaded);
        EXPECT_EQ(OurReference(doc.Trailer(), "Root"), root);
        if (doc.PagesRebuilt()) {
            // The page tree is lost (qpdf finds none): the pages the file holds are gathered
            // under a new root, one object more than the file's.
            EXPECT_EQ(pages, -1);
            EXPECT_GT(doc.PageCount(), 0);
            continue;
        }
        EXPECT_EQ(OurReference(doc.GetCatalog(), "Pages"), pages);
        int fromFile = 0;
        // Objects made in memory have no source length and are not compressed, so only objects
        // read from the file are counted against qpdf's list.
        for (int i = 0; i < doc.ObjectCount(); ++i)
            if (doc.ObjectAt(i)->SourceLength > 0 || doc.ObjectAt(i)->Compressed)
                ++fromFile;
        EXPECT_EQ(fromFile, expected);
        for (int i = 0; i < doc.ObjectCount(); ++i)
            EXPECT_NE(doc.LoadObject(*doc.ObjectAt(i)), nullptr);
        ++checked;
    }
    // Guards against a run where every corpus file was skipped or took an early branch, which
    // would otherwise pass while checking nothing.
    EXPECT_GT(checked, 0);
}
