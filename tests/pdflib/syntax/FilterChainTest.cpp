// The general filter chain behind TPDFStream::GetDecodedData, on streams built in a structure.

#include "LumoraFilters.h"
#include "LumoraLimits.h"
#include "LumoraStructure.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>

using namespace lumora;

namespace {

/// The bytes of a string literal, embedded zero bytes included.
template <size_t N> TBytes Bin(const char (&text)[N])
{
    // Taking N - 1 drops the terminating zero that every literal array carries, while zeros
    // written inside the literal stay, because the length comes from the array type and not from a
    // scan for the first zero.
    return TBytes(text, N - 1);
}

// Each test gets a fresh structure to build objects in, plus its own table of indirect objects
// that references resolve against.
class FilterChainTest : public testing::Test
{
  protected:
    FilterChainTest()
    {
        // Lookups go by object number only, ignoring the generation. A number never passed to Ref
        // resolves to nullptr.
        m_pdf.OnResolveReference = [this](TPDFIndRef*, int32_t number, int32_t) -> TPDFObject* {
            auto it = m_indirect.find(number);
            return it == m_indirect.end() ? nullptr : it->second;
        };
    }

    TPDFName* Name(const char* text) { return m_pdf.NewName(text); }
    TPDFNumeric* Num(double v) { return m_pdf.NewNumeric(v); }
    TPDFArray* Array(std::initializer_list<TPDFObject*> items) { return m_pdf.NewArrayOf(items); }
    TPDFDictionary* Dict(std::initializer_list<std::pair<const char*, TPDFObject*>> entries)
    {
        TPDFDictionary* d = m_pdf.NewDictionary();
        for (const auto& [key, value] : entries)
            d->SetValue(key, value);
        return d;
    }
    /// A reference to `target`, which becomes indirect object `number`.
    TPDFIndRef* Ref(int32_t number, TPDFObject* target)
    {
        // Reusing a number replaces its earlier target. The reference itself is always made with
        // generation 0.
        m_indirect[number] = target;
        return m_pdf.NewIndRef(number, 0);
    }
    TBytes Decode(TPDFDictionary* dict, const TBytes& raw)
    {
        // The stream is built straight from the dictionary and raw bytes, so no file parsing is
        // involved.
        const TPDFStream* stream = m_pdf.NewStreamFromParts(dict, raw);
        const TBytes viaStream = stream->GetDecodedData();
        // Both decoding entry points must agree. A mismatch fails the test but still returns the
        // stream's result, so the caller's own check runs too.
        EXPECT_EQ(viaStream, DecodeStreamData(*stream));
        return viaStream;
    }

    TPDFStructure m_pdf;
    std::map<int32_t, TPDFObject*> m_indirect;
};

const TBytes kText = "BT /F1 12 Tf 72 712 Td (Hello, filters) Tj ET\n";

// Rows of 5 bytes under PNG Sub, Up and Paeth filters, and the rows they stand for.
const TBytes kPngRows = Bin("\x01\x01\x01\x01\x01\x01"
                            "\x02\x01\x01\x01\x01\x01"
                            "\x04\x00\x00\x00\x00\x01");
// Worked through with one byte per pixel: row 1 uses Sub and gives 1,2,3,4,5. Row 2 uses Up and
// adds the row above, giving 2,3,4,5,6. Row 3 uses Paeth, where the up neighbour wins each time,
// for example left 5, up 6, upper-left 5 gives 6, and 6 + 1 = 7.
const TBytes kPngPlain = Bin("\x01\x02\x03\x04\x05"
                             "\x02\x03\x04\x05\x06"
                             "\x02\x03\x04\x05\x07");

TEST_F(FilterChainTest, StagesRunInFilterOrder)
{
    const TBytes jpeg = Bin("\xFF\xD8\xFF\xE0 not really a JPEG");
    struct Case
    {
        const char* what;
        TPDFObject* filter;
        TBytes raw;
        TBytes expected;
    };
    // The expected results show that a DCT stage, a non-name entry, a reference inside the array,
    // and the names in the "filters not decoded here" case leave the bytes as they are, while a
    // /Filter value that is itself a reference is followed. When Flate fails, the whole result is
    // empty rather than the raw input.
    const Case cases[] = {
        {"ASCII85 then Flate", Array({Name("ASCII85Decode"), Name("FlateDecode")}),
         ASCII85Encode(FlateEncode(kText)), kText},
        {"abbreviations", Array({Name("A85"), Name("Fl")}), ASCII85Encode(FlateEncode(kText)),
         kText},
        {"image filter left to the image decoder", Array({Name("FlateDecode"), Name("DCTDecode")}),
         FlateEncode(jpeg), jpeg},
        {"single name", Name("FlateDecode"), FlateEncode(kText), kText},
        {"LZW", Name("LZWDecode"), Bin("\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01"), "-----A---B"},
        {"filters not decoded here",
         Array({Name("ASCIIHexDecode"), Name("RunLengthDecode"), Name("Crypt"), Name("LZW")}),
         "41 42>", "41 42>"},
        {"no filter", nullptr, kText, kText},
        {"empty array", Array({}), kText, kText},
        {"not a name", Num(3), kText, kText},
        {"non-names in the array are skipped", Array({Num(1), Name("Fl"), m_pdf.NewNull()}),
         FlateEncode(kText), kText},
        {"references inside the array are not followed",
         Array({Ref(7, Name("FlateDecode")), Name("A85")}), ASCII85Encode(kText), kText},
        {"/Filter itself may be a reference", Ref(8, Name("Fl")), FlateEncode(kText), kText},
        {"Flate error empties later stages", Array({Name("Fl"), Name("A85")}), "not zlib", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TPDFDictionary* dict = Dict({});
        // A null filter means the /Filter key is left out altogether, which is different from an
        // empty array.
        if (c.filter)
            dict->SetValue("Filter", c.filter);
        EXPECT_EQ(Decode(dict, c.raw), c.expected);
    }
}

TEST_F(FilterChainTest, ParametersGoToTheirStage)
{
    // A new dictionary is made on each call, so no two cases share a parameters object. Predictor
    // 12 with 5 columns reads rows of 6 bytes: a per-row filter byte followed by 5 data bytes.
    auto png = [this] { return Dict({{"Predictor", Num(12)}, {"Columns", Num(5)}}); };
    const TBytes twoStage = ASCII85Encode(FlateEncode(kPngRows));
    struct Case
    {
        const char* what;
        const char* key;
        TPDFObject* parms;
        TPDFObject* filter;
        TBytes raw;
        TBytes expected;
    };
    // The parameters at index i go only to filter i. In the "dictionary: first stage only" case
    // the PNG settings land on the ASCII85 stage, so Flate runs without a predictor and the row
    // bytes come out undecoded. Rounding turns 11.6 into 12 and 4.5001 into 5. Predictor 10 also
    // decodes here because each row's own filter byte picks the method.
    const Case cases[] = {
        {"array: second stage", "DecodeParms", Array({m_pdf.NewNull(), png()}),
         Array({Name("A85"), Name("Fl")}), twoStage, kPngPlain},
        {"dictionary: first stage only", "DecodeParms", png(), Array({Name("A85"), Name("Fl")}),
         twoStage, kPngRows},
        {"dictionary for a single filter", "DecodeParms", png(), Name("FlateDecode"),
         FlateEncode(kPngRows), kPngPlain},
        {"array longer than the filters", "DecodeParms", Array({png(), png(), png()}), Name("Fl"),
         FlateEncode(kPngRows), kPngPlain},
        {"array shorter than the filters", "DecodeParms", Array({m_pdf.NewNull()}),
         Array({Name("A85"), Name("Fl")}), twoStage, kPngRows},
        {"abbreviated key", "DP", png(), Name("Fl"), FlateEncode(kPngRows), kPngPlain},
        {"dictionary by reference", "DecodeParms", Ref(20, png()), Name("Fl"),
         FlateEncode(kPngRows), kPngPlain},
        {"values by reference", "DecodeParms",
         Dict({{"Predictor", Ref(21, Num(10))}, {"Columns", Ref(22, Num(5))}}), Name("Fl"),
         FlateEncode(kPngRows), kPngPlain},
        {"values rounded", "DecodeParms",
         Dict({{"Predictor", Num(11.6)}, {"Columns", Num(4.5001)}}), Name("Fl"),
         FlateEncode(kPngRows), kPngPlain},
        {"Predictor below 2 is plain Flate", "DecodeParms",
         Dict({{"Predictor", Num(1)}, {"Columns", Num(5)}}), Name("Fl"), FlateEncode(kPngRows),
         kPngRows},
        {"non-numbers give defaults", "DecodeParms",
         Dict({{"Predictor", Name("PNG")}, {"Columns", Num(5)}}), Name("Fl"), FlateEncode(kPngRows),
         kPngRows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taking the key from the case lets the same loop cover both /DecodeParms and /DP.
        TPDFDictionary* dict = Dict({{"Filter", c.filter}, {c.key, c.parms}});
        EXPECT_EQ(Decode(dict, c.raw), c.expected);
    }
}

TEST_F(FilterChainTest, DecodeParmsWinsOverDP)
{
    TPDFDictionary* png = Dict({{"Predictor", Num(12)}, {"Columns", Num(5)}});
    TPDFDictionary* none = Dict({});
    const TBytes raw = FlateEncode(kPngRows);
    // Even an empty /DecodeParms dictionary wins over /DP, so no predictor runs.
    EXPECT_EQ(Decode(Dict({{"Filter", Name("Fl")}, {"DecodeParms", none}, {"DP", png}}), raw),
              kPngRows);
    // A null /DecodeParms counts as absent.
    EXPECT_EQ(
        Decode(Dict({{"Filter", Name("Fl")}, {"DecodeParms", m_pdf.NewNull()}, {"DP", png}}), raw),
        kPngPlain);
}

TEST_F(FilterChainTest, CrossReferenceStreamRowsAddTheRowAbove)
{
    // Every row uses Up with 4 columns. Row 2 gives 00+01, 00+00, 05+10, 00+00 = 01 00 15 00. Row
    // 3 shows the wrap modulo 256: 0xFF + 0x15 = 0x114, which keeps 0x14.
    const TBytes rows = Bin("\x02\x01\x00\x10\x00"
                            "\x02\x00\x00\x05\x00"
                            "\x02\x01\x01\xFF\x01");
    TPDFDictionary* dict =
        Dict({{"Type", Name("XRef")},
              {"Filter", Name("FlateDecode")},
              {"DecodeParms", Dict({{"Predictor", Num(12)}, {"Columns", Num(4)}})}});
    EXPECT_EQ(Decode(dict, FlateEncode(rows)), Bin("\x01\x00\x10\x00"
                                                   "\x01\x00\x15\x00"
                                                   "\x02\x01\x14\x01"));
}

TEST_F(FilterChainTest, ReadsPredictorParameters)
{
    // Passing no dictionary gives the defaults checked below.
    TPredictorParams p = ParsePredictorParams(nullptr);
    EXPECT_EQ(p.Predictor, 1);
    EXPECT_EQ(p.Colors, 1);
    EXPECT_EQ(p.BitsPerComponent, 8);
    EXPECT_EQ(p.Columns, 1);
    EXPECT_EQ(p.EarlyChange, 1);

    // Colors is read through a reference, 2.5 rounds half to even and gives 2, and 1e12 is clamped
    // to the int32 maximum instead of overflowing.
    p = ParsePredictorParams(Dict({{"Predictor", Num(15)},
                                   {"Colors", Ref(30, Num(3))},
                                   {"BitsPerComponent", Num(2.5)}, // ties to even
                                   {"Columns", Num(1e12)},         // saturates
                                   {"EarlyChange", Num(0)}}));
    EXPECT_EQ(p.Predictor, 15);
    EXPECT_EQ(p.Colors, 3);
    EXPECT_EQ(p.BitsPerComponent, 2);
    EXPECT_EQ(p.Columns, INT32_MAX);
    EXPECT_EQ(p.EarlyChange, 0);
}

} // namespace
