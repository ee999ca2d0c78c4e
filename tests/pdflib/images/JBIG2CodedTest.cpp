// JBIG2 (ITU-T T.88) streams whose data is arithmetically coded, made by the test encoder of
// tests/support/JBIG2Encoder.h: each case draws its page by hand, encodes the segments that
// should give it and checks that the decoder gives it back pixel for pixel. Where jbig2dec is
// installed, cases marked for it are also decoded by that independent command and must give
// the same page.

#include "JBIG2Encoder.h"
#include "LumoraJBIG2.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace lumora {
namespace {

using namespace lumora::test;
namespace fs = std::filesystem;

using TBytes = TJBIG2Bytes;
using TPicture = TJBIG2Picture;

int CodeLength(size_t count)
{
    int n = 0;
    while ((size_t(1) << n) < count)
        ++n;
    return n;
}

/// A text region's 16-bit flags (T.88 7.4.3.1.1).
uint16_t TextFlags(int refCorner, bool transposed, bool refine = false)
{
    return uint16_t(int(refine) << 1 | refCorner << 4 | int(transposed) << 6);
}

/// An arithmetically coded symbol dictionary (T.88 6.5.5 and 7.4.2): the new symbols in the
/// given order, consecutive symbols of one height making a height class, then the export runs.
/// The generic contexts are `w`'s as they stand (clear them for a dictionary that does not
/// take over retained ones); the integer contexts start cleared.
TBytes ArithmeticDictionary(TJBIG2ArithmeticWriter& w, const std::vector<TPicture>& symbols,
                            const std::vector<int>& exportRuns, uint32_t exportCount,
                            uint16_t extraFlags = 0, int sdTemplate = 0, const TAtPixels& at = {})
{
    w.ResetIntegers();
    int height = 0;
    for (size_t i = 0; i < symbols.size();) {
        w.Integer(TIa::DH, symbols[i].Height - height);
        height = symbols[i].Height;
        int width = 0;
        for (; i < symbols.size() && symbols[i].Height == height; ++i) {
            w.Integer(TIa::DW, symbols[i].Width - width);
            width = symbols[i].Width;
            w.GenericBitmap(symbols[i], sdTemplate, at, false);
        }
        w.Oob(TIa::DW);
    }
    for (const int run : exportRuns)
        w.Integer(TIa::EX, run);
    TBytes d;
    Put16(d, uint32_t(extraFlags | sdTemplate << 10));
    PutAt(d, at, sdTemplate);
    Put32(d, exportCount);
    Put32(d, uint32_t(symbols.size()));
    Append(d, w.Finish());
    return d;
}

/// A symbol of a refinement/aggregate dictionary coded by refining one symbol (REFAGGNINST 1).
struct TRefined
{
    TPicture Bitmap;
    uint32_t ReferenceId;
    const TPicture* Reference;
    int Dx, Dy;
};

/// An arithmetically coded symbol dictionary with SDREFAGG (T.88 6.5.8.2.2): each new symbol
/// refines one earlier symbol with refinement template 0 and its nominal adaptive pixels.
/// Generic and refinement contexts are `w`'s as they stand.
TBytes ArithmeticRefinementDictionary(TJBIG2ArithmeticWriter& w,
                                      const std::vector<TRefined>& symbols, size_t inputCount,
                                      const std::vector<int>& exportRuns, uint32_t exportCount,
                                      uint16_t extraFlags)
{
    const int atX[2] = {-1, -1};
    const int atY[2] = {-1, -1};
    const int codeLength = CodeLength(inputCount + symbols.size());
    w.ResetIntegers();
    int height = 0;
    for (size_t i = 0; i < symbols.size();) {
        w.Integer(TIa::DH, symbols[i].Bitmap.Height - height);
        height = symbols[i].Bitmap.Height;
        int width = 0;
        for (; i < symbols.size() && symbols[i].Bitmap.Height == height; ++i) {
            const TRefined& r = symbols[i];
            w.Integer(TIa::DW, r.Bitmap.Width - width);
            width = r.Bitmap.Width;
            w.Integer(TIa::AI, 1);
            w.SymbolId(r.ReferenceId, codeLength);
            w.Integer(TIa::RDX, r.Dx);
            w.Integer(TIa::RDY, r.Dy);
            w.RefinementBitmap(r.Bitmap, *r.Reference, r.Dx, r.Dy, 0, atX, atY);
        }
        w.Oob(TIa::DW);
    }
    for (const int run : exportRuns)
        w.Integer(TIa::EX, run);
    TBytes d;
    Put16(d, uint32_t(extraFlags | 0x0002)); // SDREFAGG, SDTEMPLATE 0, SDRTEMPLATE 0
    PutAt(d, TAtPixels{}, 0);
    for (const int v : {-1, -1, -1, -1})
        d.push_back(uint8_t(int8_t(v)));
    Put32(d, exportCount);
    Put32(d, uint32_t(symbols.size()));
    Append(d, w.Finish());
    return d;
}

/// One instance of an arithmetically coded text region: the strip it opens (DT, DFS) when it is
/// the first of its strip, otherwise the IDS before it.
struct TInstance
{
    uint32_t Id;
    int64_t Gap; // DT for a strip's first instance, else IDS
    int64_t FirstS = 0;
};

/// An arithmetically coded text region (T.88 6.4.5) of one strip per `strips` entry; the
/// instances are drawn unrefined.
TBytes ArithmeticTextRegion(uint32_t width, uint32_t height, uint16_t flags, size_t symbolCount,
                            int64_t firstStripT, const std::vector<std::vector<TInstance>>& strips)
{
    TJBIG2ArithmeticWriter w;
    uint32_t count = 0;
    w.Integer(TIa::DT, firstStripT);
    for (const auto& strip : strips) {
        for (size_t i = 0; i < strip.size(); ++i) {
            if (i == 0) {
                w.Integer(TIa::DT, strip[i].Gap);
                w.Integer(TIa::FS, strip[i].FirstS);
            } else {
                w.Integer(TIa::DS, strip[i].Gap);
            }
            w.SymbolId(strip[i].Id, CodeLength(symbolCount));
            ++count;
        }
        w.Oob(TIa::DS);
    }
    TBytes d = RegionInfo(width, height, 0, 0, 0);
    Put16(d, flags);
    Put32(d, count);
    Append(d, w.Finish());
    return d;
}

struct TCodedCase
{
    const char* Name;
    TBytes Data;
    TPicture Page;
    /// jbig2dec decodes the same page.
    bool CrossCheck = false;
};

TBytes Page(int width, int height)
{
    return Segment(0, 48, 1, PageInfo(uint32_t(width), uint32_t(height)));
}

// A 16 x 9 bitmap whose first row is white (so typical prediction takes row 0 as a copy of the
// white row above it) and whose rows 2 and 6 repeat the rows above them. Pixel (4, 5) is coded
// in the context that T.88 gives SLTP for every template (0x9B25, 0x0795, 0x00E5, 0x0195 with
// the nominal adaptive pixels): rows 3 to 5 start with "..#..##.", "..##..#." and ".#.#". The
// SLTP decision of row 6 then finds that context's state moved, so a decoder whose SLTP
// context differs decodes something else.
const TPicture kGenericPicture = {
    "................", "..##....#..##...", "..##....#..##...",
    "..#..##..####...", "..##..#.#..#.#.#", ".#.##.#.#...##..",
    ".#.##.#.#...##..", "#..#.#.#.#..##..", "...............#",
};

void AddGenericCases(std::vector<TCodedCase>& cases)
{
    struct TVariant
    {
        const char* Name;
        int Template;
        TAtPixels At;
        bool Tpgdon;
    };
    const TAtPixels nominal;
    TAtPixels moved;
    moved.X[0] = 4, moved.Y[0] = -1;
    moved.X[1] = -4, moved.Y[1] = -1;
    moved.X[2] = 3, moved.Y[2] = -2;
    moved.X[3] = -3, moved.Y[3] = -2;
    TAtPixels nominal12;
    nominal12.X[0] = 2;
    TAtPixels left3;
    left3.X[0] = -5, left3.Y[0] = 0;
    const TVariant variants[] = {
        {"GenericTemplate0", 0, nominal, false},
        {"GenericTemplate0Tpgdon", 0, nominal, true},
        {"GenericTemplate0MovedAtTpgdon", 0, moved, true},
        {"GenericTemplate1Tpgdon", 1, nominal, true},
        {"GenericTemplate2Tpgdon", 2, nominal12, true},
        {"GenericTemplate3Tpgdon", 3, nominal12, true},
        {"GenericTemplate3LeftAt", 3, left3, false},
    };
    for (const TVariant& v : variants) {
        TJBIG2ArithmeticWriter w;
        w.GenericBitmap(kGenericPicture, v.Template, v.At, v.Tpgdon);
        TBytes region = RegionInfo(16, 9, 0, 0, 0);
        region.push_back(uint8_t(v.Template << 1 | int(v.Tpgdon) << 3));
        PutAt(region, v.At, v.Template);
        Append(region, w.Finish());
        TBytes d = Page(16, 9);
        Append(d, Segment(1, 38, 1, region));
        cases.push_back({v.Name, d, kGenericPicture, true});
    }
}

// Two symbols of different sizes for the placement cases.
const TPicture kWide = {"###", "#.."};           // 3 x 2
const TPicture kTall = {"##", "#.", "#.", "##"}; // 2 x 4

void AddTextPlacementCases(std::vector<TCodedCase>& cases)
{
    // One strip at STRIPT 5 with FIRSTS 1: the wide symbol, IDS 2, the tall symbol.
    struct TVariant
    {
        const char* Name;
        int RefCorner;
        bool Transposed;
        TPicture Page;
    };
    const TVariant variants[] = {
        // S runs down the page; the right edge is at T = 5, the top edge at CURS; CURS grows by
        // the height - 1: the wide symbol at (3, 1), the tall one at (4, 1 + 1 + 2).
        {"TextTransposedBottomRight",
         2,
         true,
         {"........", "...###..", "...#....", "........", "....##..", "....#...", "....#...",
          "....##.."}},
        // The left edge at T: (5, 1) and (5, 4).
        {"TextTransposedTopLeft",
         1,
         true,
         {"........", ".....###", ".....#..", "........", ".....##.", ".....#..", ".....#..",
          ".....##."}},
        // The left edge at T and the bottom edge at CURS + height - 1, so the top edge is at
        // CURS: the same places as top-left.
        {"TextTransposedBottomLeft",
         0,
         true,
         {"........", ".....###", ".....#..", "........", ".....##.", ".....#..", ".....#..",
          ".....##."}},
        // Not transposed, bottom-left: the left edge at CURS, the bottom edge at T = 5: the wide
        // symbol at (1, 4); CURS 1 + 2 + 2 = 5 puts the tall one at (5, 2).
        {"TextBottomLeft",
         0,
         false,
         {"........", "........", ".....##.", ".....#..", ".###.#..", ".#...##.", "........",
          "........"}},
        // Not transposed, top-right: the top edge at T: (1, 5) and (5, 5).
        {"TextTopRight",
         3,
         false,
         {"........", "........", "........", "........", "........", ".###.##.", ".#...#..",
          ".....#.."}},
    };
    for (const TVariant& v : variants) {
        TJBIG2ArithmeticWriter w;
        TBytes d = Page(8, 8);
        Append(d, Segment(1, 0, 1, ArithmeticDictionary(w, {kWide, kTall}, {0, 2}, 2)));
        Append(d, Segment(2, 6, 1,
                          ArithmeticTextRegion(8, 8, TextFlags(v.RefCorner, v.Transposed), 2, 0,
                                               {{{0, 5, 1}, {1, 2}}}),
                          {1}));
        cases.push_back({v.Name, d, v.Page, true});
    }
}

void AddRetainedContextCases(std::vector<TCodedCase>& cases)
{
    // The second dictionary takes over the generic contexts the first one left (BITMAP_CC_USED
    // after BITMAP_CC_RETAINED): its symbol is coded from those states, not from cleared ones.
    const TPicture first = {"..####..", ".##..##.", "##....##", "##....##", ".##..##.", "..####.."};
    const TPicture second = {"..####..", ".##..##.", "##......",
                             "##......", ".##..##.", "..####.."};
    TJBIG2ArithmeticWriter w;
    TBytes d = Page(18, 6);
    Append(d, Segment(1, 0, 1, ArithmeticDictionary(w, {first}, {0, 1}, 1, 1 << 9)));
    Append(d, Segment(2, 0, 1, ArithmeticDictionary(w, {second}, {0, 2}, 2, 1 << 8), {1}));
    Append(d, Segment(3, 6, 1,
                      ArithmeticTextRegion(18, 6, TextFlags(1, false), 2, 0, {{{0, 0, 0}, {1, 3}}}),
                      {2}));
    TPicture page(18, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            page.Set(x, y, first.At(x, y));
            page.Set(x + 10, y, second.At(x, y));
        }
    // jbig2dec does not take over retained contexts ("NYI") and gives up on the second
    // dictionary.
    cases.push_back({"RetainedGenericContexts", d, page, false});
}

void AddRetainedRefinementCases(std::vector<TCodedCase>& cases)
{
    // Refinement contexts retained: dictionary 1 exports S; dictionary 2 (SDREFAGG,
    // BITMAP_CC_RETAINED) refines S into A (REFAGGNINST 1, RDX 1) and exports S and A;
    // dictionary 3 (SDREFAGG, BITMAP_CC_USED) refines A into B with the refinement contexts that
    // dictionary 2 left. The text region shows A and B.
    const TPicture s = {"..####..", ".#....#.", "#......#", "#......#", ".#....#.", "..####.."};
    const TPicture a = {"...####.", "..#....#", ".#......", ".#......", "..#....#", "...####."};
    const TPicture b = {"...####.", "..#....#", ".#...##.", ".#......", "..#....#", "...####."};
    TJBIG2ArithmeticWriter w;
    TBytes d = Page(18, 6);
    Append(d, Segment(1, 0, 1, ArithmeticDictionary(w, {s}, {0, 1}, 1)));
    Append(d, Segment(2, 0, 1,
                      ArithmeticRefinementDictionary(w, {{a, 0, &s, 1, 0}}, 1, {0, 2}, 2, 1 << 9),
                      {1}));
    Append(d, Segment(3, 0, 1,
                      ArithmeticRefinementDictionary(w, {{b, 1, &a, 0, 0}}, 2, {1, 2}, 2, 1 << 8),
                      {2}));
    Append(d, Segment(4, 6, 1,
                      ArithmeticTextRegion(18, 6, TextFlags(1, false), 2, 0, {{{0, 0, 0}, {1, 3}}}),
                      {3}));
    TPicture page(18, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            page.Set(x, y, a.At(x, y));
            page.Set(x + 10, y, b.At(x, y));
        }
    // jbig2dec does not take over retained contexts.
    cases.push_back({"RetainedRefinementContexts", d, page, false});
    // Without retention the same refinements decode as jbig2dec decodes them.
    TJBIG2ArithmeticWriter plain;
    TBytes e = Page(18, 6);
    Append(e, Segment(1, 0, 1, ArithmeticDictionary(plain, {s}, {0, 1}, 1)));
    Append(e, Segment(2, 0, 1,
                      ArithmeticRefinementDictionary(plain, {{a, 0, &s, 1, 0}}, 1, {0, 2}, 2, 0),
                      {1}));
    plain.Generic = TMqContexts(1 << 16);
    plain.Refinement = TMqContexts(1 << 13);
    Append(e, Segment(3, 0, 1,
                      ArithmeticRefinementDictionary(plain, {{b, 1, &a, 0, 0}}, 2, {1, 2}, 2, 0),
                      {2}));
    Append(e, Segment(4, 6, 1,
                      ArithmeticTextRegion(18, 6, TextFlags(1, false), 2, 0, {{{0, 0, 0}, {1, 3}}}),
                      {3}));
    cases.push_back({"RefinementDictionaries", e, page, true});
}

void AddAggregateCases(std::vector<TCodedCase>& cases)
{
    // An arithmetically coded refinement/aggregate dictionary (T.88 6.5.8.2.1) over the input
    // symbols S (4 x 3) and U (2 x 3): A (7 x 3) is S at x 0 and U at x 5 (IDS 2 after CURS
    // 0 + 3); B (6 x 3) is S, or S refined into S2 (RI 1, RDW = RDH = RDX = RDY = 0), at x 0 and
    // U at x 4 (IDS 1). The aggregates' text regions use the dictionary's integer, symbol ID and
    // refinement contexts. The page shows A at x 0 and B at x 9.
    const TPicture s = {"##.#", "#..#", "####"};
    const TPicture u = {"#.", "##", "#."};
    const TPicture s2 = {"##.#", "##.#", "####"};
    const TPicture a = {"##.#.#.", "#..#.##", "####.#."};
    const int atX[2] = {-1, -1};
    const int atY[2] = {-1, -1};
    for (const bool refine : {false, true}) {
        const TPicture b = refine ? TPicture{"##.##.", "##.###", "#####."}
                                  : TPicture{"##.##.", "#..###", "#####."};
        TJBIG2ArithmeticWriter w;
        TBytes d = Page(15, 3);
        Append(d, Segment(1, 0, 1, ArithmeticDictionary(w, {s, u}, {0, 2}, 2)));
        w.ResetIntegers();
        const int codeLength = 2; // 2 input + 2 new symbols
        w.Integer(TIa::DH, 3);
        w.Integer(TIa::DW, 7);
        w.Integer(TIa::AI, 2);
        w.Integer(TIa::DT, 0); // STRIPT 0
        w.Integer(TIa::DT, 0);
        w.Integer(TIa::FS, 0);
        w.SymbolId(0, codeLength); // S
        w.Integer(TIa::RI, 0);
        w.Integer(TIa::DS, 2);
        w.SymbolId(1, codeLength); // U
        w.Integer(TIa::RI, 0);
        w.Oob(TIa::DS);
        w.Integer(TIa::DW, -1);
        w.Integer(TIa::AI, 2);
        w.Integer(TIa::DT, 0);
        w.Integer(TIa::DT, 0);
        w.Integer(TIa::FS, 0);
        w.SymbolId(0, codeLength);
        w.Integer(TIa::RI, int(refine));
        if (refine) {
            for (const TIa which : {TIa::RDW, TIa::RDH, TIa::RDX, TIa::RDY})
                w.Integer(which, 0);
            w.RefinementBitmap(s2, s, 0, 0, 0, atX, atY);
        }
        w.Integer(TIa::DS, 1);
        w.SymbolId(1, codeLength);
        w.Integer(TIa::RI, 0);
        w.Oob(TIa::DS);
        w.Oob(TIa::DW);
        w.Integer(TIa::EX, 2);
        w.Integer(TIa::EX, 2);
        TBytes dictionary;
        Put16(dictionary, 0x0002); // SDREFAGG, SDTEMPLATE 0, SDRTEMPLATE 0
        PutAt(dictionary, TAtPixels{}, 0);
        for (const int v : {-1, -1, -1, -1})
            dictionary.push_back(uint8_t(int8_t(v)));
        Put32(dictionary, 2);
        Put32(dictionary, 2);
        Append(dictionary, w.Finish());
        Append(d, Segment(2, 0, 1, dictionary, {1}));
        Append(d, Segment(
                      3, 6, 1,
                      ArithmeticTextRegion(15, 3, TextFlags(1, false), 2, 0, {{{0, 0, 0}, {1, 3}}}),
                      {2}));
        TPicture page(15, 3);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 7; ++x)
                page.Set(x, y, a.At(x, y));
            for (int x = 0; x < 6; ++x)
                page.Set(x + 9, y, b.At(x, y));
        }
        // jbig2dec refuses the refined instance of an aggregate ("adaptive template pixel is
        // out of field") though it takes the same adaptive pixels for a refined symbol.
        cases.push_back(
            {refine ? "AggregateWithRefinedInstance" : "AggregateSymbols", d, page, !refine});
    }
}

void AddExportCases(std::vector<TCodedCase>& cases)
{
    // A first dictionary exports one symbol; the second takes it as input symbol 0 and adds four.
    // Its export runs alternate over the five, the first run not exported; the exported symbols
    // keep their order (input symbols first), and the text region shows them left to right.
    const std::vector<TPicture> added = {{"#.", "#."}, {"##", "#."}, {"##", ".#"}, {"#.", "##"}};
    const TPicture input = {".#", "#."};
    struct TVariant
    {
        const char* Name;
        std::vector<int> Runs;
        std::vector<TPicture> Shown;
    };
    const TVariant variants[] = {
        {"ExportRunsFromZero", {0, 1, 1, 2, 1}, {input, added[1], added[2]}},
        {"ExportRunsSkipFirst", {2, 3}, {added[1], added[2], added[3]}},
        {"ExportRunsOneByOne", {1, 1, 1, 1, 1}, {added[0], added[2]}},
    };
    for (const TVariant& v : variants) {
        TJBIG2ArithmeticWriter w;
        TBytes d = Page(9, 2);
        Append(d, Segment(1, 0, 1, ArithmeticDictionary(w, {input}, {0, 1}, 1)));
        w.Generic = TMqContexts(1 << 16);
        Append(d, Segment(2, 0, 1, ArithmeticDictionary(w, added, v.Runs, uint32_t(v.Shown.size())),
                          {1}));
        std::vector<TInstance> strip;
        for (uint32_t i = 0; i < v.Shown.size(); ++i)
            strip.push_back(i == 0 ? TInstance{0, 0, 0} : TInstance{i, 2});
        Append(d,
               Segment(3, 6, 1,
                       ArithmeticTextRegion(9, 2, TextFlags(1, false), v.Shown.size(), 0, {strip}),
                       {2}));
        TPicture page(9, 2);
        for (size_t i = 0; i < v.Shown.size(); ++i)
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x)
                    page.Set(int(i) * 3 + x, y, v.Shown[i].At(x, y));
        cases.push_back({v.Name, d, page, true});
    }
}

void AddRefinementCases(std::vector<TCodedCase>& cases)
{
    // A text region instance refined with RDW -3, RDH -1, RDX 0, RDY 0: the refined bitmap is
    // 9 x 5 and its reference is shifted by dx = floor(-3 / 2) + 0 = -2 and
    // dy = floor(-1 / 2) + 0 = -1, so its pixel (x, y) is coded against symbol pixel
    // (x + 2, y + 1). The bitmaps are large enough for contexts to repeat, so a wrong shift
    // changes what is decoded.
    const TPicture symbol = {"............", "..########..", "..#......#..",
                             "..#.####.#..", "..#......#..", "..########.."};
    const TPicture refined = {"########.", "#......#.", "#.#..#.#.", "#......#.", "########."};
    const int atX[2] = {-1, -1};
    const int atY[2] = {-1, -1};
    TJBIG2ArithmeticWriter w;
    TBytes d = Page(23, 6);
    Append(d, Segment(1, 0, 1, ArithmeticDictionary(w, {symbol}, {0, 1}, 1)));
    TJBIG2ArithmeticWriter t;
    t.Integer(TIa::DT, 0);
    t.Integer(TIa::DT, 0); // STRIPT 0
    t.Integer(TIa::FS, 1); // CURS 1
    t.SymbolId(0, 0);      // one symbol: a code of no bits
    t.Integer(TIa::RI, 1);
    t.Integer(TIa::RDW, -3);
    t.Integer(TIa::RDH, -1);
    t.Integer(TIa::RDX, 0);
    t.Integer(TIa::RDY, 0);
    t.RefinementBitmap(refined, symbol, -2, -1, 0, atX, atY);
    t.Integer(TIa::DS, 2); // CURS 1 + 8 + 2 = 11
    t.SymbolId(0, 0);
    t.Integer(TIa::RI, 0);
    t.Oob(TIa::DS);
    TBytes region = RegionInfo(23, 6, 0, 0, 0);
    Put16(region, TextFlags(1, false, true));
    for (const int v : {-1, -1, -1, -1})
        region.push_back(uint8_t(int8_t(v)));
    Put32(region, 2);
    Append(region, t.Finish());
    Append(d, Segment(2, 6, 1, region, {1}));
    // The refined instance at (1, 0), the plain symbol at (11, 0).
    const TPicture page = {
        ".########..............", ".#......#....########..", ".#.#..#.#....#......#..",
        ".#......#....#.####.#..", ".########....#......#..", ".............########..",
    };
    cases.push_back({"TextRefinementNegativeRdw", d, page, true});
}

/// A pattern dictionary coded with HDTEMPLATE 0 and its fixed adaptive pixels (T.88 6.7.5).
TBytes ArithmeticPatterns(const std::vector<TPicture>& patterns)
{
    const int w = patterns[0].Width;
    const int h = patterns[0].Height;
    TPicture collective(w * int(patterns.size()), h);
    for (size_t g = 0; g < patterns.size(); ++g)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                collective.Set(int(g) * w + x, y, patterns[g].At(x, y));
    TAtPixels at;
    at.X[0] = -w, at.Y[0] = 0;
    TJBIG2ArithmeticWriter writer;
    writer.GenericBitmap(collective, 0, at, false);
    TBytes d = {0x00, uint8_t(w), uint8_t(h)};
    Put32(d, uint32_t(patterns.size() - 1));
    Append(d, writer.Finish());
    return d;
}

struct TGrid
{
    uint32_t Width, Height;
    int32_t X, Y;
    uint16_t StepX, StepY;
};

/// A halftone region (T.88 6.6.5, 7.4.5) with template 0, its grey values Gray-coded into
/// `bitsPerPixel` planes, most significant first, all coded by one arithmetic coder.
TBytes ArithmeticHalftone(uint32_t width, uint32_t height, const TGrid& grid, int bitsPerPixel,
                          const std::vector<uint32_t>& grey)
{
    TJBIG2ArithmeticWriter w;
    TAtPixels at; // (3, -1), (-3, -1), (2, -2), (-2, -2)
    for (int j = bitsPerPixel - 1; j >= 0; --j) {
        TPicture plane(int(grid.Width), int(grid.Height));
        for (uint32_t i = 0; i < grey.size(); ++i) {
            const uint32_t gray = grey[i] ^ (grey[i] >> 1);
            plane.Set(int(i % grid.Width), int(i / grid.Width), int((gray >> j) & 1));
        }
        w.GenericBitmap(plane, 0, at, false);
    }
    TBytes d = RegionInfo(width, height, 0, 0, 0);
    d.push_back(0x00); // arithmetic, template 0, no skip, OR, default pixel 0
    Put32(d, grid.Width);
    Put32(d, grid.Height);
    Put32(d, uint32_t(grid.X));
    Put32(d, uint32_t(grid.Y));
    Put16(d, grid.StepX);
    Put16(d, grid.StepY);
    Append(d, w.Finish());
    return d;
}

void AddHalftoneCases(std::vector<TCodedCase>& cases)
{
    {
        // HBPP 2: four 2 x 2 patterns, a 3 x 2 grid of 2-pixel steps with grey values 0 2 3 and
        // 1 3 2 (Gray codes 00 11 10 and 01 10 11).
        const std::vector<TPicture> patterns = {
            {"..", ".."}, {"#.", ".."}, {"#.", ".#"}, {"##", "#."}};
        TBytes d = Page(6, 4);
        Append(d, Segment(1, 16, 1, ArithmeticPatterns(patterns)));
        Append(d,
               Segment(2, 22, 1,
                       ArithmeticHalftone(6, 4, {3, 2, 0, 0, 512, 0}, 2, {0, 2, 3, 1, 3, 2}), {1}));
        const TPicture page = {"..#.##", "...##.", "#.###.", "..#..#"};
        cases.push_back({"HalftoneTwoBitGrey", d, page, true});
    }
    {
        // A grid turned by HRX = 2, HRY = 1 (in pixels): cell (m, n) at x = m + 2n and
        // y = 2 + 2m - n, so each next cell of a grid row lies 2 to the right and 1 higher.
        // Patterns are 1 x 1, white and black; cell (1, 1) is white.
        const std::vector<TPicture> patterns = {{"."}, {"#"}};
        TBytes d = Page(6, 5);
        Append(d, Segment(1, 16, 1, ArithmeticPatterns(patterns)));
        Append(d, Segment(2, 22, 1,
                          ArithmeticHalftone(6, 5, {3, 2, 0, 2 * 256, 2 * 256, 256}, 1,
                                             {1, 1, 1, 1, 0, 1}),
                          {1}));
        const TPicture page = {"....#.", "..#...", "#....#", "......", ".#...."};
        cases.push_back({"HalftoneTurnedGrid", d, page, true});
    }
    {
        // HD_MMR: the collective bitmap of two 4 x 2 patterns is MMR data (rows 00111100:
        // horizontal mode 001, white 2 0111, black 4 011, V0 1; the second row V0 V0 V0), and
        // the pattern dictionary's data length also holds two bytes after it.
        TBytes patterns = {0x01, 4, 2};
        Put32(patterns, 1);
        Append(patterns, Bits("001 0111 011 1  1 1 1"));
        patterns.push_back(0x00);
        patterns.push_back(0x00);
        TBytes d = Page(8, 2);
        Append(d, Segment(1, 16, 1, patterns));
        Append(d, Segment(2, 22, 1, ArithmeticHalftone(8, 2, {2, 1, 0, 0, 4 * 256, 0}, 1, {1, 0}),
                          {1}));
        const TPicture page = {"##....##", "##....##"};
        cases.push_back({"HalftoneMmrPatterns", d, page, true});
    }
}

void AddHuffmanRefinementCases(std::vector<TCodedCase>& cases)
{
    // A Huffman symbol dictionary with refinement/aggregate coding (T.88 6.5.8.2) over one input
    // symbol S (4 x 3) from a first dictionary:
    // - new symbol 1 (5 x 3): REFAGGNINST 1, SYMID 0, RDX 1, RDY 0, BMSIZE, then the refinement
    //   data of BMSIZE bytes coded against S shifted one pixel right;
    // - new symbol 2 (9 x 3): REFAGGNINST 2, a text region of S at x 0 and symbol 1 at x 4.
    const TPicture s = {"##.#", "#..#", "####"};
    const TPicture refined = {".##.#", "##..#", ".####"};
    const TPicture aggregate = {"##.#.##.#", "#..###..#", "####.####"};
    const int atX[2] = {-1, -1};
    const int atY[2] = {-1, -1};

    TBytes first = {0x00, 0x01}; // SDHUFF; B.4, B.2, B.1, B.1
    Put32(first, 1);
    Put32(first, 1);
    // HCDH 3 "110", DW 4 "1110 001", OOB "111111", BMSIZE 0 "0 0000", rows, runs 0 and 1.
    Append(first, Bits("110 1110001 111111 00000"));
    Append(first, {0xD0, 0x90, 0xF0});
    Append(first, Bits("00000 00001"));

    TJBIG2ArithmeticWriter w;
    w.RefinementBitmap(refined, s, 1, 0, 0, atX, atY);
    const TBytes refinement = w.Finish();
    EXPECT_LE(refinement.size(), 15u);
    std::string size;
    for (int i = 3; i >= 0; --i)
        size += char('0' + ((refinement.size() >> i) & 1));

    TBytes second = {0x00, 0x03}; // SDHUFF, SDREFAGG, SDRTEMPLATE 0
    for (const int v : {-1, -1, -1, -1})
        second.push_back(uint8_t(int8_t(v)));
    Put32(second, 3);
    Put32(second, 2);
    // HCDH 3 "110"; DW 5 "1110 010"; REFAGGNINST 1 "0 0001"; SYMID "00" (2 bits for 3
    // symbols); RDX 1 "101" and RDY 0 "0" (B.15); BMSIZE (B.1); to the byte boundary.
    Append(second, Bits("110 1110010 00001 00 101 0 0" + size));
    Append(second, refinement);
    // DW 4 "1110 001"; REFAGGNINST 2 "0 0010"; the aggregate's text region: DT 1 "0" twice
    // (B.11: STRIPT -1, then 0), DFS 0 "00 0000000" (B.6); ID 0 "00", RI "0"; IDS 1 "00 1"
    // (B.8); ID 1 "01", RI "0"; OOB "01". DW OOB "111111"; export runs 0 and 3 (B.1).
    Append(second, Bits("1110001 00010 0 0 000000000 00 0 001 01 0 01 111111 00000 00011"));

    TBytes d = Page(16, 3);
    Append(d, Segment(1, 0, 1, first));
    Append(d, Segment(2, 0, 1, second, {1}));
    Append(d, Segment(3, 6, 1,
                      ArithmeticTextRegion(16, 3, TextFlags(1, false), 3, 0, {{{1, 0, 0}, {2, 3}}}),
                      {2}));
    TPicture page(16, 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x)
            page.Set(x, y, refined.At(x, y));
        for (int x = 0; x < 9; ++x)
            page.Set(x + 7, y, aggregate.At(x, y));
    }
    // jbig2dec gives up on this path (as on jbig2-symbol-huffman-refine.pdf of the corpus).
    cases.push_back({"HuffmanRefinementAggregate", d, page, false});
}

std::vector<TCodedCase> CodedCases()
{
    std::vector<TCodedCase> cases;
    AddGenericCases(cases);
    AddTextPlacementCases(cases);
    AddRetainedContextCases(cases);
    AddRetainedRefinementCases(cases);
    AddAggregateCases(cases);
    AddExportCases(cases);
    AddRefinementCases(cases);
    AddHalftoneCases(cases);
    AddHuffmanRefinementCases(cases);
    return cases;
}

std::string PageText(const TPicture& page)
{
    std::string text;
    for (int y = 0; y < page.Height; ++y)
        text += page.Row(y) + "\n";
    return text;
}

std::string DecodedText(const TLmrJBIG2Decoder& decoder)
{
    std::string text;
    std::vector<uint8_t> row;
    for (int32_t y = 0; y < decoder.Height(); ++y) {
        decoder.ReadRow(y, row);
        for (const uint8_t v : row)
            text += v ? '#' : '.';
        text += "\n";
    }
    return text;
}

void PrintTo(const TCodedCase& c, std::ostream* out)
{
    *out << c.Name;
}

class JBIG2CodedCaseTest : public ::testing::TestWithParam<TCodedCase>
{
};

TEST_P(JBIG2CodedCaseTest, DecodesTheDrawnPage)
{
    const TCodedCase& c = GetParam();
    TLmrJBIG2Decoder decoder;
    ASSERT_TRUE(decoder.DecodePage(c.Data));
    ASSERT_EQ(decoder.Width(), c.Page.Width);
    ASSERT_EQ(decoder.Height(), c.Page.Height);
    EXPECT_EQ(DecodedText(decoder), PageText(c.Page));
}

/// Reads a binary PBM (P4) as text rows.
std::string PbmText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0;
    in >> magic >> width >> height;
    in.get();
    const std::vector<uint8_t> bits(std::istreambuf_iterator<char>(in), {});
    const size_t rowBytes = size_t(width + 7) / 8;
    if (magic != "P4" || bits.size() < rowBytes * size_t(height))
        return "no page";
    std::string text;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            text += (bits[size_t(y) * rowBytes + size_t(x) / 8] >> (7 - x % 8)) & 1 ? '#' : '.';
        text += "\n";
    }
    return text;
}

TEST_P(JBIG2CodedCaseTest, Jbig2decAgrees)
{
    const TCodedCase& c = GetParam();
    if (!c.CrossCheck)
        GTEST_SKIP() << "not a case jbig2dec decodes";
    if (std::system("command -v jbig2dec >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "jbig2dec absent";
    const fs::path dir =
        fs::temp_directory_path() / ("lumora_jbig2_coded_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path input = dir / (std::string(c.Name) + ".jb2");
    const fs::path output = dir / (std::string(c.Name) + ".pbm");
    {
        std::ofstream out(input, std::ios::binary);
        out.write(reinterpret_cast<const char*>(c.Data.data()), std::streamsize(c.Data.size()));
    }
    const std::string command = "jbig2dec -q -e -t pbm -o '" + output.string() + "' '" +
                                input.string() + "' >/dev/null 2>&1";
    std::system(command.c_str());
    EXPECT_EQ(PbmText(output), PageText(c.Page)) << "input kept: " << input.string();
    if (!HasFailure()) {
        std::error_code ignored;
        fs::remove(input, ignored);
        fs::remove(output, ignored);
        fs::remove(dir, ignored); // only once it is empty
    }
}

INSTANTIATE_TEST_SUITE_P(Coded, JBIG2CodedCaseTest, ::testing::ValuesIn(CodedCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace lumora
