// JBIG2 streams of the shared corpus decode bit for bit like the independent jbig2dec command.
// Each stream is taken out with `qpdf --show-object N --raw-stream-data` (its JBIG2Globals stream
// with --filtered-stream-data, which undoes its Flate filter), jbig2dec writes the reference page
// as PBM, and the decoder's page must equal it. Skips when the corpus, qpdf or jbig2dec is absent.

#include "LumoraJBIG2.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace lumora {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = "../../../../shared/corpus";

struct TCorpusStream
{
    const char* File;
    const char* Password;
    int Object;
    int Globals; // 0: none
};

// Object numbers of the JBIG2Decode images of the corpus files (qpdf --show-object).
constexpr TCorpusStream kStreams[] = {
    {"jbig2-generic-mmr.pdf", "", 5, 0},
    {"jbig2-generic-noglobals-rotated.pdf", "", 8, 0},
    {"jbig2-generic-pdfium-8p.pdf", "", 103, 0},
    {"jbig2-generic-pdfium-8p.pdf", "", 172, 0},
    {"jbig2-generic-pdfium-8p.pdf", "", 611, 0},
    {"jbig2-globals-jbig2enc.pdf", "", 17, 22},
    {"jbig2-globals-xerox-scanner.pdf", "", 6, 5},
    {"jbig2-halftone.pdf", "", 5, 0},
    {"jbig2-symbol-huffman-refine.pdf", "", 5, 0},
    {"enc-aes-128-scan-jbig2-jpx.pdf", "ELXRTQWS", 13, 0},
};

bool HaveTool(const char* name)
{
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::vector<uint8_t> ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool ExtractStream(const TCorpusStream& c, int object, const fs::path& out)
{
    std::ostringstream command;
    command << "qpdf";
    if (*c.Password)
        command << " --password=" << c.Password;
    command << " --show-object=" << object
            << (object == c.Globals ? " --filtered-stream-data '" : " --raw-stream-data '")
            << (kCorpus / c.File).string() << "' > '" << out.string() << "' 2>/dev/null";
    return std::system(command.str().c_str()) == 0;
}

/// Reads a binary PBM (P4): width, height and packed rows, 1 = black.
bool ReadPbm(const fs::path& path, int& width, int& height, std::vector<uint8_t>& bits)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    in >> magic >> width >> height;
    if (magic != "P4" || !in)
        return false;
    in.get();
    bits.assign(std::istreambuf_iterator<char>(in), {});
    return bits.size() == size_t((width + 7) / 8) * size_t(height);
}

class JBIG2CorpusTest : public ::testing::TestWithParam<TCorpusStream>
{
};

TEST_P(JBIG2CorpusTest, MatchesJbig2dec)
{
    const TCorpusStream& c = GetParam();
    if (!fs::exists(kCorpus / c.File) || !HaveTool("qpdf") || !HaveTool("jbig2dec"))
        GTEST_SKIP() << "corpus, qpdf or jbig2dec absent";
    const fs::path dir = fs::temp_directory_path() / ("lumora_jbig2_" + std::to_string(::getpid()) +
                                                      "_" + std::to_string(c.Object));
    fs::create_directories(dir);
    const fs::path data = dir / "page.jb2";
    const fs::path globals = dir / "globals.jb2";
    const fs::path reference = dir / "page.pbm";
    ASSERT_TRUE(ExtractStream(c, c.Object, data));
    if (c.Globals) {
        ASSERT_TRUE(ExtractStream(c, c.Globals, globals));
    }
    std::ostringstream command;
    command << "jbig2dec -e -t pbm -o '" << reference.string() << "' ";
    if (c.Globals)
        command << "'" << globals.string() << "' ";
    command << "'" << data.string() << "' >/dev/null 2>'" << (dir / "log.txt").string() << "'";
    std::system(command.str().c_str());
    std::ifstream logFile(dir / "log.txt");
    const std::string log(std::istreambuf_iterator<char>(logFile), {});
    if (log.find("FATAL ERROR") != std::string::npos) {
        // jbig2dec gives up on the refinement/aggregate Huffman stream of
        // jbig2-symbol-huffman-refine.pdf ("ran off the end of the entries table"): in the
        // aggregate's text region it reads a symbol ID Huffman table, where T.88 6.5.8.2.3 has
        // fixed-length codes of SBSYMCODELEN bits, and writes a white page. It fails the same way
        // on the hand-drawn HuffmanRefinementAggregate case of JBIG2CodedTest.cpp, which the
        // decoder gives back exactly; here only a page must come out.
        TLmrJBIG2Decoder decoder;
        EXPECT_TRUE(decoder.DecodePage(ReadAll(data)));
        fs::remove_all(dir);
        GTEST_SKIP() << "jbig2dec could not decode this stream";
    }
    int width = 0, height = 0;
    std::vector<uint8_t> expected;
    ASSERT_TRUE(ReadPbm(reference, width, height, expected)) << "jbig2dec gave no page";

    TLmrJBIG2Decoder decoder;
    const std::vector<uint8_t> bytes = ReadAll(data);
    const std::vector<uint8_t> globalBytes = c.Globals ? ReadAll(globals) : std::vector<uint8_t>{};
    ASSERT_TRUE(decoder.DecodePage(bytes, globalBytes));
    EXPECT_EQ(decoder.Width(), width);
    EXPECT_EQ(decoder.Height(), height);
    const std::vector<uint8_t> packed = decoder.PackedRows();
    if (packed.size() == expected.size()) {
        size_t differing = 0;
        const size_t rowBytes = size_t(width + 7) / 8;
        const uint8_t lastMask = uint8_t(0xFF << ((8 - width % 8) % 8));
        for (size_t i = 0; i < packed.size(); ++i) {
            const uint8_t mask = (i % rowBytes == rowBytes - 1) ? lastMask : 0xFF;
            if ((packed[i] & mask) != (expected[i] & mask))
                ++differing;
        }
        EXPECT_EQ(differing, 0u) << "bytes differing from jbig2dec's page";
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Corpus, JBIG2CorpusTest, ::testing::ValuesIn(kStreams),
                         [](const auto& info) {
                             std::string name = info.param.File;
                             name = name.substr(0, name.size() - 4) + "_" +
                                    std::to_string(info.param.Object);
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

} // namespace
} // namespace lumora
