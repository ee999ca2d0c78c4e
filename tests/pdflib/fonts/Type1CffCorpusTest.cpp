// Every embedded Type 1 (/FontFile) and CFF (/FontFile3) program of the corpus loads, and
// each of its glyphs has the bounding box fontTools' BoundsPen gives the same glyph, within
// half a unit. The programs are pdfTeX Type 1 subsets, Ghostscript and Distiller Type1C
// subsets and InDesign CID-keyed CFF. Skips without the corpus or fontTools.

#include "LumoraCFF.h"
#include "LumoraDocument.h"
#include "LumoraStructure.h"
#include "LumoraType1.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace lumora;
namespace fs = std::filesystem;

namespace {

using TBox = std::array<double, 4>;

bool OutlineBox(const TGlyphOutline& outline, TBox& box)
{
    bool any = false;
    const auto add = [&](double x, double y) {
        if (!any)
            box = {x, y, x, y};
        any = true;
        box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
    };
    const std::vector<double>& p = outline.Coordinates();
    size_t at = 0;
    double cx = 0, cy = 0;
    for (TGlyphOutline::TCommand c : outline.Commands()) {
        const double* v = p.data() + at;
        at += static_cast<size_t>(PointCount(c)) * 2;
        if (c == TGlyphOutline::TCommand::Move) {
            cx = v[0], cy = v[1];
        } else if (c == TGlyphOutline::TCommand::Line) {
            add(cx, cy);
            cx = v[0], cy = v[1];
            add(cx, cy);
        } else if (c == TGlyphOutline::TCommand::Cubic) {
            for (int i = 0; i <= 200; ++i) {
                const double t = i / 200.0, u = 1 - t;
                add(u * u * u * cx + 3 * u * u * t * v[0] + 3 * u * t * t * v[2] + t * t * t * v[4],
                    u * u * u * cy + 3 * u * u * t * v[1] + 3 * u * t * t * v[3] +
                        t * t * t * v[5]);
            }
            cx = v[4], cy = v[5];
        }
    }
    return any;
}

/// fontTools' boxes by glyph name. The script's exit status: 0, or 2 without fontTools.
int ReferenceBoxes(const fs::path& program, std::map<std::string, TBox>& boxes)
{
    const std::string command = "/usr/bin/python3 fonttools_bounds.py '" + program.string() +
                                "' '" + program.string() + ".pfa' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return 2;
    std::string text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    const int status = pclose(pipe);
    if (status != 0)
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    std::istringstream lines(text);
    std::string name;
    TBox box;
    while (lines >> name >> box[0] >> box[1] >> box[2] >> box[3])
        boxes[name] = box;
    return 0;
}

/// The corpus files whose manifest lists embedded Type 1 or CFF fonts and no encryption.
std::vector<std::string> FontFiles(const fs::path& dir)
{
    std::vector<std::string> files;
    std::ifstream manifest(dir / "MANIFEST.tsv");
    std::string line;
    std::vector<std::string> header;
    const auto split = [](const std::string& text) {
        std::vector<std::string> columns;
        std::stringstream fields(text);
        for (std::string field; std::getline(fields, field, '\t');)
            columns.push_back(field);
        return columns;
    };
    std::getline(manifest, line);
    header = split(line);
    const auto column = [&header](const char* name) {
        return static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    const size_t fonts = column("fonts"), encryption = column("encryption");
    while (std::getline(manifest, line)) {
        const std::vector<std::string> c = split(line);
        if (c.size() <= std::max(fonts, encryption) || c[encryption] != "none")
            continue;
        std::string kinds = "," + c[fonts] + ",";
        if (kinds.find(",Type1,") != std::string::npos || kinds.find("CFF,") != std::string::npos)
            files.push_back(c[0]);
    }
    return files;
}

struct TCorpusFont
{
    std::string Label;
    std::string Data;
    int64_t Length1 = 0;
    bool Cff = false;
};

std::vector<TCorpusFont> EmbeddedPrograms(const fs::path& path, size_t limit)
{
    std::vector<TCorpusFont> fonts;
    TPDFDocument doc;
    if (!doc.LoadFromFile(path))
        return fonts;
    for (int i = 0; i < doc.ObjectCount() && fonts.size() < limit; ++i) {
        TPDFIndObj* object = doc.ObjectAt(i);
        auto* descriptor = AsKind<TPDFDictionary>(object ? doc.LoadObject(*object) : nullptr);
        if (!descriptor || descriptor->GetTypeName() != "FontDescriptor")
            continue;
        for (const char* key : {"FontFile", "FontFile3"}) {
            auto* stream = AsKind<TPDFStream>(descriptor->GetValue(key, true));
            if (!stream)
                continue;
            TCorpusFont font;
            font.Label = path.filename().string() + " object " +
                         std::to_string(object->ObjectNumber) + " " + key;
            font.Data = stream->GetDecodedData();
            font.Length1 = static_cast<int64_t>(stream->Dictionary()->GetNumber("Length1", 0));
            font.Cff = std::string(key) == "FontFile3";
            fonts.push_back(std::move(font));
        }
    }
    return fonts;
}

TEST(Type1CffCorpus, EmbeddedProgramsMatchFontTools)
{
    const fs::path dir = LUMORA_CORPUS_DIR;
    if (!fs::exists(dir / "MANIFEST.tsv"))
        GTEST_SKIP() << "no corpus at " << dir;
    const fs::path scratch = fs::temp_directory_path() / "lumora-type1cff-corpus";
    fs::create_directories(scratch);
    struct TCleanUp
    {
        fs::path Path;
        ~TCleanUp() { fs::remove_all(Path); }
    } cleanUp{scratch};
    int fonts = 0, glyphs = 0;
    for (const std::string& file : FontFiles(dir)) {
        for (const TCorpusFont& font : EmbeddedPrograms(dir / file, 6)) {
            SCOPED_TRACE(font.Label);
            const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(font.Data.data()),
                                                 font.Data.size());
            TType1Font type1;
            TCFFFont cff;
            const bool loaded = font.Cff ? cff.Load(bytes) : type1.Load(bytes, font.Length1);
            ASSERT_TRUE(loaded);
            const fs::path program =
                scratch / ("font" + std::to_string(fonts) + (font.Cff ? ".cff" : ".t1"));
            std::ofstream(program, std::ios::binary) << font.Data;
            std::map<std::string, TBox> reference;
            const int status = ReferenceBoxes(program, reference);
            if (status == 2)
                GTEST_SKIP() << "fontTools not available";
            ASSERT_EQ(status, 0) << "fontTools could not read the program";
            ++fonts;
            for (const auto& [name, expected] : reference) {
                TGlyphOutline outline;
                const bool found = font.Cff ? cff.BuildGlyph(cff.FindGlyph(name), outline)
                                            : type1.BuildGlyph(name, outline);
                EXPECT_TRUE(found) << name;
                TBox box{};
                if (!found || !OutlineBox(outline, box))
                    continue; // fontTools counts a lone moveto as a box
                for (int i = 0; i < 4; ++i)
                    EXPECT_NEAR(box[i], expected[i], 0.5) << name << " edge " << i;
                ++glyphs;
            }
        }
    }
    RecordProperty("fonts", fonts);
    RecordProperty("glyphs", glyphs);
    std::printf("checked %d embedded programs, %d glyphs\n", fonts, glyphs);
}

} // namespace
