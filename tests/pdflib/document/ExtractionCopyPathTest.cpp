// The direct copy (values copied as trees, the new document kept as it is) against the copy
// through text (values serialized and parsed back, the new document written and read back), over
// the developer corpus: both must write the same bytes for every extraction the façade corpus
// test makes. The times in the Info dates and the /ID, which differ between any two runs, are
// masked. Skipped when the corpus is missing.

#include "ClockTraces.h"
#include "CorpusManifest.h"
#include "Lumora.h"
#include "LumoraDocument.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace lumora {
namespace {

namespace fs = std::filesystem;

constexpr int kAllPagesUpTo = 30;

struct TCorpusFile
{
    std::string Name;
    std::string Password;
};

void PrintTo(const TCorpusFile& file, std::ostream* out)
{
    *out << file.Name;
}

std::vector<TCorpusFile> CorpusFiles()
{
    std::vector<TCorpusFile> files;
    for (const auto& fields : testing::ReadCorpusManifest(LUMORA_CORPUS_DIR))
        files.push_back({fields[0], testing::UserPassword(fields[7])});
    return files;
}

std::string TestName(const std::string& file)
{
    std::string name;
    for (char c : file.substr(0, file.rfind('.')))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// Single pages as the façade corpus test picks them (all of a short file, a spread of a long
// one), then one list of ranges (first page, two middle pages, last page).
std::vector<std::string> Extractions(int count)
{
    std::vector<std::string> ranges;
    for (int i = 0; i < std::min(count, kAllPagesUpTo); ++i) {
        const int page = count <= kAllPagesUpTo
                             ? i + 1
                             : 1 + int(std::lround(double(i) * (count - 1) / (kAllPagesUpTo - 1)));
        const std::string text = std::to_string(page);
        if (ranges.empty() || ranges.back() != text)
            ranges.push_back(text);
    }
    const int middle = std::max(1, count / 2);
    ranges.push_back("1," + std::to_string(middle) + "-" +
                     std::to_string(std::min(count, middle + 1)) + "," + std::to_string(count));
    return ranges;
}

class ExtractionCopyPath : public ::testing::TestWithParam<TCorpusFile>
{
};

TEST_P(ExtractionCopyPath, DirectCopyWritesTheBytesOfTheCopyThroughText)
{
    const TCorpusFile& file = GetParam();
    const fs::path source = fs::path(LUMORA_CORPUS_DIR) / file.Name;
    for (const bool navigation : {false, true}) {
        TLumora direct;
        TLumora throughText;
        throughText.SetCopyThroughText(true);
        for (TLumora* lumora : {&direct, &throughText}) {
            lumora->SetKeepNavigation(navigation);
            lumora->SetOpenPassword(file.Password);
        }
        if (direct.LoadFromFile(source.string()) != 1)
            GTEST_SKIP() << file.Name << " does not load";
        ASSERT_EQ(throughText.LoadFromFile(source.string()), 1);
        ASSERT_EQ(direct.GetPageCount(), throughText.GetPageCount());
        TPDFDocument* sources[] = {direct.SelectedDocument(), throughText.SelectedDocument()};

        for (const std::string& range : Extractions(direct.GetPageCount())) {
            std::string outputs[2];
            int results[2] = {};
            TLumora* both[] = {&direct, &throughText};
            for (int k = 0; k < 2; ++k) {
                results[k] = both[k]->ExtractPageRanges(range);
                if (results[k] != 1)
                    continue;
                TPDFDocument* output = both[k]->SelectedDocument();
                both[k]->CompressPageContents();
                outputs[k] = test::WithoutClockTraces(both[k]->SaveToString());
                both[k]->RemoveDocument(output);
                both[k]->SelectDocument(sources[k]);
            }
            const std::string what =
                file.Name + " pages " + range + (navigation ? " with navigation" : "");
            ASSERT_EQ(results[0], results[1]) << what;
            if (outputs[0] != outputs[1]) {
                size_t at = 0;
                while (at < outputs[0].size() && at < outputs[1].size() &&
                       outputs[0][at] == outputs[1][at])
                    ++at;
                const size_t from = at < 80 ? 0 : at - 80;
                ADD_FAILURE() << what << ": outputs differ at byte " << at << "\ndirect:\n"
                              << outputs[0].substr(from, 200) << "\nthrough text:\n"
                              << outputs[1].substr(from, 200);
            }
        }
        EXPECT_EQ(direct.DocumentCount(), 2) << "intermediate or output documents left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, ExtractionCopyPath, ::testing::ValuesIn(CorpusFiles()),
                         [](const auto& info) { return TestName(info.param.Name); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ExtractionCopyPath);

} // namespace
} // namespace lumora
