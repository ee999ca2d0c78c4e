// Page extraction through the façade over the developer corpus, checked against the reference
// tools: every output passes `qpdf --check`, has the right page count, is not encrypted, and
// each of its pages renders with pdftoppm like the same page of the source (identical, or a
// PSNR of at least 50 dB). Skipped when the corpus or the tools are missing.

#include "CorpusManifest.h"
#include "DocumentTestTools.h"
#include "Lumora.h"
#include "LumoraDocument.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace lumora {
namespace {

using test::Quote;
using test::ReadFile;
using test::RunCommand;
using test::TTempDir;
namespace fs = std::filesystem;

constexpr int kAllPagesUpTo = 30;
constexpr double kMinPsnr = 50.0;

struct TCorpusFile
{
    std::string Name;
    std::string Password;
    std::string Encryption;
    /// The manifest's "damaged" column: "no", or what qpdf --check said.
    std::string Damaged;
};

void PrintTo(const TCorpusFile& file, std::ostream* out)
{
    *out << file.Name;
}

// Test names may hold letters, digits and "_" only.
std::string TestName(const std::string& file)
{
    std::string name;
    for (char c : file.substr(0, file.rfind('.')))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

std::vector<TCorpusFile> ReadManifest()
{
    std::vector<TCorpusFile> files;
    for (const auto& fields : testing::ReadCorpusManifest(LUMORA_CORPUS_DIR)) {
        TCorpusFile file{fields[0], "", fields[6], fields.size() > 23 ? fields[23] : "no"};
        file.Password = testing::UserPassword(fields[7]);
        files.push_back(file);
    }
    return files;
}

// A binary PPM (P6) or PGM (P5) image.
struct TImage
{
    int Width = 0;
    int Height = 0;
    std::string Pixels;
};

bool ReadNetpbm(const fs::path& path, TImage& image)
{
    const std::string data = ReadFile(path);
    std::istringstream in(data);
    std::string magic;
    int maxValue = 0;
    in >> magic >> image.Width >> image.Height >> maxValue;
    if ((magic != "P6" && magic != "P5") || maxValue != 255 || image.Width <= 0 ||
        image.Height <= 0)
        return false;
    in.get(); // the single white-space byte before the pixels
    const size_t channels = magic == "P6" ? 3 : 1;
    const size_t size = size_t(image.Width) * size_t(image.Height) * channels;
    const auto at = static_cast<size_t>(in.tellg());
    if (at > data.size() || data.size() - at < size)
        return false;
    image.Pixels = data.substr(at, size);
    return true;
}

// Peak signal-to-noise ratio of two images of the same size in dB; infinity when identical,
// -1 when the sizes differ.
double Psnr(const TImage& a, const TImage& b)
{
    if (a.Width != b.Width || a.Height != b.Height || a.Pixels.size() != b.Pixels.size())
        return -1;
    double sum = 0;
    for (size_t i = 0; i < a.Pixels.size(); ++i) {
        const double d =
            double(static_cast<uint8_t>(a.Pixels[i])) - double(static_cast<uint8_t>(b.Pixels[i]));
        sum += d * d;
    }
    if (sum == 0)
        return std::numeric_limits<double>::infinity();
    const double mse = sum / double(a.Pixels.size());
    return 10 * std::log10(255.0 * 255.0 / mse);
}

// Renders one page at 72 dpi into `prefix`.ppm; false when pdftoppm made no image.
bool RenderPage(const fs::path& pdf, int page, const std::string& password, const fs::path& prefix,
                TImage& image)
{
    int status = 0;
    std::string command = "pdftoppm -r 72 -singlefile -f " + std::to_string(page) + " -l " +
                          std::to_string(page) + " ";
    if (!password.empty())
        command += "-upw " + Quote(password) + " ";
    RunCommand(command + Quote(pdf) + " " + Quote(prefix), status);
    fs::path file = prefix;
    file += ".ppm";
    const bool ok = ReadNetpbm(file, image);
    fs::remove(file);
    return ok;
}

int QpdfPageCount(const fs::path& pdf, const std::string& password = "")
{
    int status = 0;
    std::string command = "qpdf --show-npages ";
    if (!password.empty())
        command += "--password=" + Quote(password) + " ";
    // Only the count: qpdf's warnings about a damaged file go elsewhere.
    const std::string out = RunCommand("(" + command + Quote(pdf) + " 2>/dev/null)", status);
    return status == 0 || status == 3 ? std::atoi(out.c_str()) : -1;
}

// The pages a single-page run covers: all of them for short files, a spread otherwise.
std::vector<int> PagesToExtract(int count)
{
    std::vector<int> pages;
    if (count <= kAllPagesUpTo) {
        for (int page = 1; page <= count; ++page)
            pages.push_back(page);
        return pages;
    }
    for (int i = 0; i < kAllPagesUpTo; ++i) {
        const int page = 1 + int(std::lround(double(i) * (count - 1) / (kAllPagesUpTo - 1)));
        if (pages.empty() || pages.back() != page)
            pages.push_back(page);
    }
    return pages;
}

class FacadeCorpus : public ::testing::TestWithParam<TCorpusFile>
{
  protected:
    static bool ToolsMissing()
    {
        static const bool missing =
            !test::HaveQpdf() || std::system("pdftoppm -v >/dev/null 2>&1") != 0;
        return missing;
    }

    // Checks one output file against the source pages it should hold.
    void CheckOutput(const fs::path& output, const std::vector<int>& sourcePages,
                     const std::string& what)
    {
        std::string report;
        EXPECT_NE(test::QpdfCheck(output, &report), 2) << what << ":\n" << report;
        EXPECT_EQ(QpdfPageCount(output), int(sourcePages.size())) << what;
        int status = 0;
        RunCommand("qpdf --is-encrypted " + Quote(output), status);
        EXPECT_EQ(status, 2) << what << ": the output is encrypted";
        for (size_t i = 0; i < sourcePages.size(); ++i) {
            const int page = sourcePages[i];
            if (!m_sourceImages.contains(page)) {
                TImage image;
                if (!RenderPage(m_source, page, m_password, m_dir / "src", image))
                    image.Width = 0; // the reference renderer cannot show this page either
                m_sourceImages[page] = std::move(image);
            }
            const TImage& expected = m_sourceImages[page];
            if (expected.Width == 0)
                continue;
            TImage actual;
            ASSERT_TRUE(RenderPage(output, int(i) + 1, "", m_dir / "out", actual))
                << what << ": output page " << i + 1 << " does not render";
            const double psnr = Psnr(expected, actual);
            EXPECT_GE(psnr, kMinPsnr)
                << what << ": source page " << page << " (size " << expected.Width << "x"
                << expected.Height << " vs " << actual.Width << "x" << actual.Height << ")";
        }
    }

    TTempDir m_dir;
    fs::path m_source;
    std::string m_password;
    // Source pages rendered so far, by page number.
    std::map<int, TImage> m_sourceImages;
};

TEST_P(FacadeCorpus, ExtractedPagesMatchTheSource)
{
    if (ToolsMissing())
        GTEST_SKIP() << "qpdf or pdftoppm not installed";
    const TCorpusFile& file = GetParam();
    m_source = fs::path(LUMORA_CORPUS_DIR) / file.Name;
    m_password = file.Password;

    TLumora lumora;
    lumora.SetOpenPassword(file.Password);
    const int loaded = lumora.LoadFromFile(m_source.string());
    // A file qpdf found fault with is held to what qpdf makes of it; one qpdf cannot open at
    // all has no reference (loading it above must merely not crash).
    int expectedPages = -1;
    if (file.Damaged != "no") {
        expectedPages = QpdfPageCount(m_source, file.Password);
        if (expectedPages < 0)
            GTEST_SKIP() << file.Name << ": qpdf cannot open it (" << file.Damaged << ")";
    }
    if (loaded != 1) {
        if (expectedPages > 0 && file.Encryption == "none")
            FAIL() << file.Name << " does not load; qpdf reads " << expectedPages << " pages";
        GTEST_SKIP() << file.Name << " does not load (" << file.Encryption << ")";
    }
    TPDFDocument* source = lumora.SelectedDocument();
    // The pages of an encrypted source are compared with the source as qpdf decrypts it:
    // poppler reads some crypt filter combinations (strings under Identity, streams under
    // AES) differently from the file's own dictionary.
    if (file.Encryption != "none") {
        const fs::path decrypted = m_dir / "reference.pdf";
        int status = 0;
        RunCommand("qpdf --password=" + Quote(file.Password) + " --decrypt " + Quote(m_source) +
                       " " + Quote(decrypted) + " 2>/dev/null",
                   status);
        if ((status == 0 || status == 3) && fs::exists(decrypted)) {
            m_source = decrypted;
            m_password.clear();
        }
    }
    if (source->EncryptionKind() != 0) {
        // An encryption the library cannot remove: its data would reach the outputs still
        // encrypted, so nothing is extracted.
        EXPECT_EQ(lumora.ExtractPages(1, 1), 0) << file.Name;
        EXPECT_EQ(lumora.LastError(), kErrNoPageCopied) << file.Name;
        return;
    }
    const int count = lumora.GetPageCount();
    // A file whose page tree is lost shows the pages it still holds (as poppler does); qpdf
    // reports none, so its count is no reference then.
    if (expectedPages >= 0 && (lumora.LastLoadWarnings() & kLoadWarningPagesRebuilt) == 0) {
        EXPECT_EQ(count, expectedPages) << file.Name;
    }
    if (count < 1)
        GTEST_SKIP() << file.Name << " has no pages";
    const bool rebuilt = (lumora.LastLoadWarnings() & kLoadWarningPagesRebuilt) != 0;

    // Each output the way the split job writes it: extract, compress, save, remove.
    auto write = [&](bool extracted, const fs::path& path, const std::string& what) {
        if (!extracted) {
            ADD_FAILURE() << what << ": extraction failed, LastError " << lumora.LastError();
            return false;
        }
        TPDFDocument* output = lumora.SelectedDocument();
        lumora.CompressPageContents();
        const bool saved = lumora.SaveToFile(path.string());
        lumora.RemoveDocument(output);
        lumora.SelectDocument(source);
        EXPECT_TRUE(saved) << what;
        return saved;
    };

    for (int page : PagesToExtract(count)) {
        const fs::path out = m_dir / ("page" + std::to_string(page) + ".pdf");
        const std::string what = file.Name + " page " + std::to_string(page);
        // A rebuilt page list (file order) has no reference with the same pages: each page must
        // still extract into a file qpdf accepts.
        if (write(lumora.ExtractPages(page, 1) == 1, out, what) && !rebuilt) {
            CheckOutput(out, {page}, what);
        } else if (rebuilt) {
            EXPECT_NE(test::QpdfCheck(out, nullptr), 2) << what;
        }
        fs::remove(out);
    }

    // One list of ranges: first page, two middle pages, last page.
    const int middle = std::max(1, count / 2);
    const std::string ranges = "1," + std::to_string(middle) + "-" +
                               std::to_string(std::min(count, middle + 1)) + "," +
                               std::to_string(count);
    std::vector<int> expected = {1, middle, std::min(count, middle + 1), count};
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    const fs::path out = m_dir / "ranges.pdf";
    const std::string what = file.Name + " ranges " + ranges;
    if (write(lumora.ExtractPageRanges(ranges) == 1, out, what) && !rebuilt)
        CheckOutput(out, expected, what);
    EXPECT_EQ(lumora.DocumentCount(), 2) << "intermediate or output documents left behind";
}

std::vector<TCorpusFile> CorpusFiles()
{
    if (!fs::exists(fs::path(LUMORA_CORPUS_DIR) / "MANIFEST.tsv"))
        return {};
    return ReadManifest();
}

INSTANTIATE_TEST_SUITE_P(Corpus, FacadeCorpus, ::testing::ValuesIn(CorpusFiles()),
                         [](const auto& info) { return TestName(info.param.Name); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FacadeCorpus);

} // namespace
} // namespace lumora
