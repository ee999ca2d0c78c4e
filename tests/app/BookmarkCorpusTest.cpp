// The books of the corpus that have outlines, split every 10 pages and at their top-level
// bookmarks: qpdf, as an independent reader, must find every output sound, with exactly the
// source's outline items whose destination lies in it (leading to the same pages) and the
// source's page labels.

#include "AppTestSupport.h"
#include "Lumora.h"
#include "LumoraExtra.h"
#include "LumoraUtils.h"
#include "SplitParts.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace lumora {
namespace {

namespace fs = std::filesystem;

// Just enough JSON for qpdf's output.
struct TJson
{
    enum class TKind
    {
        Null,
        Bool,
        Number,
        String,
        Array,
        Object,
    } Kind = TKind::Null;
    std::string Text; // strings, numbers and booleans as written
    std::vector<TJson> Items;
    std::map<std::string, TJson> Members;

    const TJson& operator[](const std::string& key) const
    {
        static const TJson kNull;
        const auto it = Members.find(key);
        return it == Members.end() ? kNull : it->second;
    }
    std::string Serialized() const
    {
        switch (Kind) {
        case TKind::Null:
            return "null";
        case TKind::Array: {
            std::string out = "[";
            for (const TJson& item : Items)
                out += item.Serialized() + ",";
            return out + "]";
        }
        case TKind::Object: {
            std::string out = "{";
            for (const auto& [key, value] : Members)
                out += key + ":" + value.Serialized() + ",";
            return out + "}";
        }
        default:
            return Text;
        }
    }
};

class TJsonReader
{
  public:
    explicit TJsonReader(const std::string& text) : m_text(text) {}

    TJson Value()
    {
        Skip();
        TJson value;
        const char c = m_at < m_text.size() ? m_text[m_at] : '\0';
        if (c == '{') {
            value.Kind = TJson::TKind::Object;
            ++m_at;
            while (Skip(), m_at < m_text.size() && m_text[m_at] != '}') {
                const std::string key = String();
                Skip();
                ++m_at; // ':'
                value.Members[key] = Value();
                Skip();
                if (m_text[m_at] == ',')
                    ++m_at;
            }
            ++m_at;
        } else if (c == '[') {
            value.Kind = TJson::TKind::Array;
            ++m_at;
            while (Skip(), m_at < m_text.size() && m_text[m_at] != ']') {
                value.Items.push_back(Value());
                Skip();
                if (m_text[m_at] == ',')
                    ++m_at;
            }
            ++m_at;
        } else if (c == '"') {
            value.Kind = TJson::TKind::String;
            value.Text = String();
        } else {
            const size_t end = m_text.find_first_of(",]} \n\r\t", m_at);
            value.Text = m_text.substr(m_at, end - m_at);
            m_at = end;
            value.Kind = value.Text == "null"                            ? TJson::TKind::Null
                         : value.Text == "true" || value.Text == "false" ? TJson::TKind::Bool
                                                                         : TJson::TKind::Number;
        }
        return value;
    }

  private:
    void Skip()
    {
        while (m_at < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_at])))
            ++m_at;
    }
    // The string as written between its quotes (escapes kept: both sides are qpdf's).
    std::string String()
    {
        const size_t start = ++m_at;
        while (m_at < m_text.size() && m_text[m_at] != '"')
            m_at += m_text[m_at] == '\\' ? 2 : 1;
        return m_text.substr(start, m_at++ - start);
    }

    const std::string& m_text;
    size_t m_at = 0;
};

struct TQpdfView
{
    int Pages = 0;
    // (title, 1-based page or 0) of every outline item, and each page's label.
    std::multiset<std::pair<std::string, int>> Items;
    std::vector<std::string> Labels;
};

// What qpdf reads in `file`: pages, outline items with the page they lead to, page labels.
bool ReadWithQpdf(const fs::path& file, const fs::path& scratch, TQpdfView& view)
{
    const testing::TRun run = testing::RunProgram(
        {"qpdf", "--json", "--json-key=pages", "--json-key=outlines", file.string()}, scratch);
    if (run.Code != 0 && run.Code != 3)
        return false;
    const TJson json = TJsonReader(run.Out).Value();
    std::map<std::string, int> pageOfObject;
    for (const TJson& page : json["pages"].Items) {
        pageOfObject[page["object"].Text] = ++view.Pages;
        view.Labels.push_back(page["label"].Serialized());
    }
    std::vector<const TJson*> stack;
    for (const TJson& item : json["outlines"].Items)
        stack.push_back(&item);
    while (!stack.empty()) {
        const TJson& item = *stack.back();
        stack.pop_back();
        int page = 0;
        if (item["destpageposfrom1"].Kind == TJson::TKind::Number) {
            page = std::stoi(item["destpageposfrom1"].Text);
        } else {
            // qpdf leaves the page out for a destination held as << /D [...] >>.
            const TJson& dest = item["dest"];
            const TJson& array = dest.Kind == TJson::TKind::Object ? dest["/D"] : dest;
            if (!array.Items.empty() && pageOfObject.count(array.Items[0].Text))
                page = pageOfObject[array.Items[0].Text];
        }
        view.Items.emplace(item["title"].Text, page);
        for (const TJson& kid : item["kids"].Items)
            stack.push_back(&kid);
    }
    return true;
}

class TSilentReporter : public ISplitReporter
{
  public:
    bool AskPassword(const TText&, TBytes&) override { return false; }
    void ShowMessage(const TText&, TMessageKind) override {}
    void Progress(int) override {}
    void Done(const TText&) override {}
};

class BookmarkCorpusTest : public testing::TTempFolderTest
{
};

TEST_F(BookmarkCorpusTest, PartsOfBooksKeepTheirOutlineAndLabels)
{
    const fs::path corpus = LUMORA_CORPUS_DIR;
    if (!fs::is_directory(corpus))
        GTEST_SKIP() << "no corpus at " << corpus;
    if (!testing::HaveTool("qpdf"))
        GTEST_SKIP() << "qpdf is not installed";
    InitializeLumoraLibrary();
    fs::create_directories(Folder() / "run");
    std::vector<fs::path> books;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        if (entry.path().extension() != ".pdf")
            continue;
        TLumora library;
        if (library.LoadFromFile(entry.path().string()) == 1 && !library.GetOutline().empty())
            books.push_back(entry.path());
    }
    std::sort(books.begin(), books.end());
    ASSERT_FALSE(books.empty());
    int compared = 0;
    for (const fs::path& book : books) {
        SCOPED_TRACE(book.filename().string());
        // A file qpdf cannot read without its password (only its attachments encrypted, which
        // the library opens without one) has no independent reading to compare with.
        TQpdfView source;
        if (!ReadWithQpdf(book, Folder() / "run", source))
            continue;
        ++compared;
        TLumora library;
        ASSERT_EQ(library.LoadFromFile(book.string()), 1);
        const std::vector<TSplitPart> byBookmarks =
            BookmarkParts(library.GetOutline(), 1, library.GetPageCount());
        for (const TSplitMode mode : {TSplitMode::SplitEvery, TSplitMode::SplitBookmarks}) {
            SCOPED_TRACE(mode == TSplitMode::SplitEvery ? "every 10 pages" : "bookmarks");
            const fs::path out =
                Folder() / book.stem() / (mode == TSplitMode::SplitEvery ? "every" : "marks");
            fs::create_directories(out);
            TSplitRequest request;
            request.SourceFile = Utf8ToText(book.string());
            request.OutputFolder = Utf8ToText(out.string() + "/");
            request.Mode = mode;
            request.Stem = u"part";
            request.Separator = "_";
            request.CounterText = u"0000";
            request.PagesPerFile = 10;
            TSilentReporter reporter;
            ASSERT_EQ(RunSplitJob(request, reporter), TSplitOutcome::Written);
            std::vector<TPageSpan> spans;
            if (mode == TSplitMode::SplitBookmarks) {
                for (const TSplitPart& part : byBookmarks)
                    spans.push_back(part.Pages);
            } else {
                for (int first = 1; first <= source.Pages; first += 10)
                    spans.push_back({first, std::min(first + 9, source.Pages)});
            }
            for (size_t i = 0; i < spans.size(); ++i) {
                const TText name = MakeOutputName(int32_t(i + 1), u"part", u"0000", "_");
                const fs::path file = out / TextToUtf8(name);
                SCOPED_TRACE(file.filename().string());
                const testing::TRun check =
                    testing::RunProgram({"qpdf", "--check", file.string()}, Folder() / "run");
                EXPECT_EQ(check.Code, 0) << check.Out << check.Err;
                TQpdfView part;
                ASSERT_TRUE(ReadWithQpdf(file, Folder() / "run", part));
                ASSERT_EQ(part.Pages, spans[i].Last - spans[i].First + 1);
                std::multiset<std::pair<std::string, int>> expected;
                for (const auto& [title, page] : source.Items)
                    if (page >= spans[i].First && page <= spans[i].Last)
                        expected.emplace(title, page);
                std::multiset<std::pair<std::string, int>> found;
                for (const auto& [title, page] : part.Items)
                    if (page > 0)
                        found.emplace(title, page + spans[i].First - 1);
                EXPECT_EQ(found, expected);
                const auto labelsFrom = source.Labels.begin() + (spans[i].First - 1);
                EXPECT_EQ(part.Labels,
                          std::vector<std::string>(labelsFrom, labelsFrom + part.Pages));
            }
        }
    }
    EXPECT_GE(compared, 2);
}

} // namespace
} // namespace lumora
