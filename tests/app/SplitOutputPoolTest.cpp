// The split's outputs made on several threads: handed over in order whatever the threads, each
// with the pages it should hold, and a failure stops the run at the failing output.

#include "SplitOutputPool.h"

#include "ClockTraces.h"
#include "Lumora.h"
#include "PdfTemplate.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace lumora {
namespace {

// Pages 1..count, each a page object of its own with a content stream that shows its number.
std::string PagesPdf(int count)
{
    std::string text = "%PDF-1.4\n{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
                       "{{obj 2 0}} << /Type /Pages /Count " +
                       std::to_string(count) + " /Kids [";
    for (int i = 0; i < count; ++i)
        text += " " + std::to_string(3 + 2 * i) + " 0 R";
    text += " ] /MediaBox [0 0 200 200] >> endobj\n";
    for (int i = 0; i < count; ++i) {
        const std::string page = std::to_string(3 + 2 * i);
        const std::string content = std::to_string(4 + 2 * i);
        text += "{{obj " + page + " 0}} << /Type /Page /Parent 2 0 R /Contents " + content +
                " 0 R >> endobj\n{{obj " + content +
                " 0}} << /Length {{streamlen}} >>\nstream\nBT (" + std::to_string(i + 1) +
                ") Tj ET\nendstream\nendobj\n";
    }
    return test::TPdfTemplate::Build(text + "{{xref}}trailer\n<< /Size {{size}} /Root 1 0 R >>\n"
                                            "startxref\n{{startxref}}\n%%EOF\n");
}

constexpr int kPages = 12;
constexpr int kPerFile = 2;

int ExtractPair(TLumora& library, size_t index)
{
    return library.ExtractPages(static_cast<int32_t>(index) * kPerFile + 1, kPerFile);
}

TEST(SplitOutputPool, OutputsArriveInOrderWithTheirPages)
{
    for (const int threads : {1, 2, 3}) {
        TLumora library;
        ASSERT_EQ(library.LoadFromString(PagesPdf(kPages)), 1);
        TPDFDocument* source = library.SelectedDocument();
        std::vector<size_t> seen;
        MakeOutputsInOrder(library, kPages / kPerFile, threads, ExtractPair,
                           [&](size_t index, TSplitProduct& product) {
                               seen.push_back(index);
                               EXPECT_TRUE(product.Copied) << index;
                               TLumora reader;
                               EXPECT_EQ(reader.LoadFromString(product.Bytes), 1) << index;
                               EXPECT_EQ(reader.GetPageCount(), kPerFile) << index;
                               return true;
                           });
        const std::vector<size_t> expected = {0, 1, 2, 3, 4, 5};
        EXPECT_EQ(seen, expected) << threads << " threads";
        // The source is selected again and no output document is left behind.
        EXPECT_EQ(library.SelectedDocument(), source) << threads << " threads";
        EXPECT_EQ(library.DocumentCount(), 2) << threads << " threads";
    }
}

// A copy that fails reaches the caller in its place; the caller's "stop" ends the run there, as
// does a stop for any other reason (a file that cannot be written).
TEST(SplitOutputPool, StopEndsTheRunAtTheOutput)
{
    struct Case
    {
        const char* Name;
        size_t FailingCopy; // SIZE_MAX: none
        size_t StopAt;
    } const cases[] = {
        {"copy of output 2 fails", 2, 2},
        {"caller stops after output 0", SIZE_MAX, 0},
        {"caller stops at the last output", SIZE_MAX, 5},
    };
    for (const Case& c : cases) {
        for (const int threads : {1, 2}) {
            TLumora library;
            ASSERT_EQ(library.LoadFromString(PagesPdf(kPages)), 1);
            TPDFDocument* source = library.SelectedDocument();
            std::vector<size_t> seen;
            MakeOutputsInOrder(
                library, kPages / kPerFile, threads,
                [&](TLumora& lib, size_t index) {
                    return index == c.FailingCopy ? 0 : ExtractPair(lib, index);
                },
                [&](size_t index, TSplitProduct& product) {
                    seen.push_back(index);
                    EXPECT_EQ(product.Copied, index != c.FailingCopy) << c.Name;
                    return index != c.StopAt;
                });
            std::vector<size_t> expected;
            for (size_t i = 0; i <= c.StopAt; ++i)
                expected.push_back(i);
            EXPECT_EQ(seen, expected) << c.Name << ", " << threads << " threads";
            EXPECT_EQ(library.SelectedDocument(), source) << c.Name;
            EXPECT_EQ(library.DocumentCount(), 2) << c.Name;
        }
    }
}

// The blank documents the finishing threads make ahead change no output, whether their page
// counts are right, wrong (the copy then makes its own) or not known.
TEST(SplitOutputPool, DocumentsMadeAheadChangeNoOutput)
{
    constexpr size_t kOutputs = kPages / kPerFile;
    // The outputs' bytes without the clock's traces.
    const auto run = [](int threads, const TSplitPageCount& pageCount) {
        TLumora library;
        EXPECT_EQ(library.LoadFromString(PagesPdf(kPages)), 1);
        std::vector<std::string> outputs;
        MakeOutputsInOrder(
            library, kOutputs, threads, ExtractPair,
            [&](size_t, TSplitProduct& product) {
                EXPECT_TRUE(product.Copied);
                outputs.push_back(test::WithoutClockTraces(product.Bytes));
                return true;
            },
            pageCount);
        EXPECT_EQ(library.DocumentCount(), 2);
        return outputs;
    };
    const std::vector<std::string> expected = run(1, {});
    ASSERT_EQ(expected.size(), kOutputs);
    struct Case
    {
        const char* Name;
        TSplitPageCount PageCount;
    } const cases[] = {
        {"right counts", [](size_t) { return kPerFile; }},
        {"counts one too many", [](size_t) { return kPerFile + 1; }},
        {"right for every other output",
         [](size_t index) { return index % 2 == 0 ? kPerFile : 1; }},
        {"not known", [](size_t) { return 0; }},
    };
    for (const Case& c : cases)
        for (const int threads : {2, 3})
            EXPECT_EQ(run(threads, c.PageCount), expected) << c.Name << ", " << threads;
}

} // namespace
} // namespace lumora
