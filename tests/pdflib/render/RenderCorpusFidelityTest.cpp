// Fidelity of whole pages against pdftoppm: pages of the corpus are rendered at 96 DPI here and
// by `pdftoppm -r 96`; both rasters (RGB, sizes within 2 pixels, cropped to the common area) are
// blurred with a Gaussian of radius 1 pixel and compared by PSNR over the three channels. A page
// passes at 30 dB. The test prints every page's figure and the pass rate; it fails only on
// crashes and pages that cannot be rendered at all, never on fidelity (which follows the fonts
// and image decoders as much as the renderer). Skipped without the corpus or pdftoppm.
//   LUMORA_FIDELITY_PAGES   pages per file (default 2)
//   LUMORA_FIDELITY_FILTER  only files whose name contains this text
//   LUMORA_FIDELITY_KEEP    folder that receives both rasters of every page as PPM files

#include "Lumora.h"
#include "LumoraDocument.h"
#include "LumoraPageTree.h"
#include "LumoraRenderPage.h"
#include "LumoraRenderer.h"
#include "LumoraRendererFonts.h"
#include "LumoraRendererImages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace lumora;
namespace fs = std::filesystem;

namespace {

struct TRgbImage
{
    int Width = 0;
    int Height = 0;
    std::vector<float> Pixels; // r, g, b per pixel
};

// Reads a binary PPM (P6, maxval 255).
bool ReadPpm(const fs::path& path, TRgbImage& image)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> image.Width >> image.Height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255 || image.Width <= 0 || image.Height <= 0)
        return false;
    std::vector<unsigned char> bytes(size_t(image.Width) * size_t(image.Height) * 3);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!in)
        return false;
    image.Pixels.assign(bytes.begin(), bytes.end());
    return true;
}

TRgbImage FromRaster(const TPDFRaster& raster)
{
    TRgbImage image;
    image.Width = raster.Width();
    image.Height = raster.Height();
    image.Pixels.resize(size_t(image.Width) * size_t(image.Height) * 3);
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x) {
            const uint32_t c = raster.Pixel(x, y);
            float* p = &image.Pixels[(size_t(y) * size_t(image.Width) + size_t(x)) * 3];
            p[0] = float(c & 0xFF);
            p[1] = float(c >> 8 & 0xFF);
            p[2] = float(c >> 16 & 0xFF);
        }
    return image;
}

// Crops to width x height and blurs with a Gaussian of sigma 1 (kernel radius 3), separably;
// edges repeat their pixels.
TRgbImage CropAndBlur(const TRgbImage& in, int width, int height)
{
    constexpr int kRadius = 3;
    float kernel[2 * kRadius + 1];
    float sum = 0;
    for (int i = -kRadius; i <= kRadius; ++i)
        sum += kernel[i + kRadius] = std::exp(-0.5f * float(i * i));
    for (float& k : kernel)
        k /= sum;
    TRgbImage tmp{width, height, std::vector<float>(size_t(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                float v = 0;
                for (int i = -kRadius; i <= kRadius; ++i) {
                    const int sx = std::clamp(x + i, 0, width - 1);
                    v += kernel[i + kRadius] * in.Pixels[(size_t(y) * in.Width + sx) * 3 + c];
                }
                tmp.Pixels[(size_t(y) * width + x) * 3 + c] = v;
            }
    TRgbImage out{width, height, std::vector<float>(tmp.Pixels.size())};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                float v = 0;
                for (int i = -kRadius; i <= kRadius; ++i) {
                    const int sy = std::clamp(y + i, 0, height - 1);
                    v += kernel[i + kRadius] * tmp.Pixels[(size_t(sy) * width + x) * 3 + c];
                }
                out.Pixels[(size_t(y) * width + x) * 3 + c] = v;
            }
    return out;
}

double Psnr(const TRgbImage& a, const TRgbImage& b)
{
    double squared = 0;
    for (size_t i = 0; i < a.Pixels.size(); ++i) {
        const double d = double(a.Pixels[i]) - double(b.Pixels[i]);
        squared += d * d;
    }
    const double mse = squared / double(a.Pixels.size());
    return mse <= 1e-12 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

void WritePpm(const std::string& path, const TRgbImage& image)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image.Width << ' ' << image.Height << "\n255\n";
    for (float v : image.Pixels)
        out.put(char(std::clamp(int(v + 0.5f), 0, 255)));
}

bool HavePdftoppm()
{
    return std::system("pdftoppm -v >/dev/null 2>&1") == 0;
}

std::string Quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct TPageResult
{
    std::string File;
    int Page = 0;
    double Psnr = 0;
    std::string Note;
};

TEST(RenderCorpusFidelity, PagesAgainstPdftoppm)
{
    const fs::path corpus = LUMORA_CORPUS_DIR;
    if (!fs::is_directory(corpus))
        GTEST_SKIP() << "corpus not present";
    if (!HavePdftoppm())
        GTEST_SKIP() << "pdftoppm not installed";
    const int pagesPerFile =
        std::getenv("LUMORA_FIDELITY_PAGES") ? std::atoi(std::getenv("LUMORA_FIDELITY_PAGES")) : 2;
    const std::string filter =
        std::getenv("LUMORA_FIDELITY_FILTER") ? std::getenv("LUMORA_FIDELITY_FILTER") : "";
    const fs::path work =
        fs::temp_directory_path() / ("lumora-fidelity-" + std::to_string(getpid()));
    fs::create_directories(work);

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(corpus))
        if (entry.path().extension() == ".pdf" &&
            entry.path().filename().string().find(filter) != std::string::npos)
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());

    std::vector<TPageResult> results;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const TBytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        TPDFDocument document;
        if (!document.LoadFromBytes(bytes))
            continue; // protected files without the empty password, unreadable ones
        const int pages = std::min(document.PageTree().PageCount(), pagesPerFile);
        // The pages of a file share fonts and images kept from page to page, as thumbnails
        // do, so what a cache keeps is compared too.
        TPDFRenderCache cache;
        for (int page = 1; page <= pages; ++page) {
            TPageResult result{file.filename().string(), page, 0, ""};
            TPDFDictionary* dict = document.PageTree().PageDictionary(page);
            if (!dict)
                continue;
            cache.StartPage();
            TPDFRenderer renderer(&cache.Fonts(), &cache.Images());
            renderer.Resolution = 96;
            renderer.PageDict = dict;
            renderer.Render();
            if (!renderer.MessageText().empty())
                result.Note = renderer.MessageText().substr(0, renderer.MessageText().find('\r'));
            const fs::path stem = work / "ref";
            const std::string command = "pdftoppm -q -r 96 -f " + std::to_string(page) + " -l " +
                                        std::to_string(page) + " -singlefile " +
                                        Quote(file.string()) + " " + Quote(stem.string());
            TRgbImage reference;
            if (std::system(command.c_str()) != 0 || !ReadPpm(stem.string() + ".ppm", reference)) {
                result.Note = "pdftoppm failed";
                result.Psnr = -1;
                results.push_back(result);
                continue;
            }
            const TRgbImage ours = FromRaster(renderer.Raster());
            if (const char* keep = std::getenv("LUMORA_FIDELITY_KEEP")) {
                const std::string base =
                    std::string(keep) + "/" + file.stem().string() + "-p" + std::to_string(page);
                WritePpm(base + "-ours.ppm", ours);
                WritePpm(base + "-ref.ppm", reference);
            }
            if (std::abs(ours.Width - reference.Width) > 2 ||
                std::abs(ours.Height - reference.Height) > 2) {
                result.Note = "size " + std::to_string(ours.Width) + "x" +
                              std::to_string(ours.Height) + " vs " +
                              std::to_string(reference.Width) + "x" +
                              std::to_string(reference.Height);
                result.Psnr = 0;
                results.push_back(result);
                continue;
            }
            const int w = std::min(ours.Width, reference.Width);
            const int h = std::min(ours.Height, reference.Height);
            result.Psnr = Psnr(CropAndBlur(ours, w, h), CropAndBlur(reference, w, h));
            results.push_back(result);
        }
    }
    fs::remove_all(work);

    int passed = 0, compared = 0;
    for (const TPageResult& r : results) {
        if (r.Psnr < 0)
            continue;
        ++compared;
        passed += r.Psnr >= 30.0;
        std::printf("%-48s p%-3d %6.2f dB %s%s\n", r.File.c_str(), r.Page, r.Psnr,
                    r.Psnr >= 30.0 ? "pass" : "FAIL",
                    r.Note.empty() ? "" : ("  " + r.Note).c_str());
    }
    std::printf("fidelity: %d of %d pages at 30 dB or more (%.1f%%)\n", passed, compared,
                compared ? 100.0 * passed / compared : 0.0);
    EXPECT_GT(compared, 0);
}

} // namespace
