/*
 * Tests the PDF object model owned by a TPDFStructure. Objects of every kind are built through the
 * structure's New* factories or by parsing, serialized to text and compared byte for byte. They
 * are also edited through the dictionary, array and stream methods. Number formatting is checked
 * against std::to_chars, a correctly rounded reference, over chosen and random values. The
 * ownership tests use the fixture's IsLive registry scan to show which releases actually free
 * objects, and how Reset returns the structure to its default settings.
 */
#include "LumoraError.h"
#include "LumoraStructure.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <locale>
#include <random>
#include <string>
#include <vector>

namespace lumora {
namespace {

using namespace std::string_literals;

class StructureTest : public ::testing::Test
{
  protected:
    // Each test starts from a new structure, and every object made through s is registered in it.
    TPDFStructure s;

    // Compares pointers only and never dereferences them, so a test can ask about an object that
    // ReleaseObject or Release may already have freed.
    bool IsLive(const TPDFObject* object) const
    {
        for (int i = 0; i < s.ObjectCount(); ++i)
            if (s.ObjectAt(i) == object)
                return true;
        return false;
    }
};

// ---------------------------------------------------------------------------------------------
// Serialization

struct SerializeCase
{
    // Printed with a failing expectation, so the case that broke can be named.
    const char* label;
    // Builds the object in the structure it is given, and may first change that structure's
    // settings.
    std::function<TPDFObject*(TPDFStructure&)> make;
    // Exact bytes SerializeText must return, embedded zero bytes included.
    std::string expected;
};

// With the default of 4 decimals, 1.23456 rounds to 1.2346 and 1e-5 to 0.0000, which trims to "0"
// with no sign. Values beyond the 64-bit integer range, infinity among them, saturate to
// 9223372036854775807.
const SerializeCase kSerializeCases[] = {
    {"null", [](TPDFStructure& s) { return s.NewNull(); }, "null"},
    {"true", [](TPDFStructure& s) { return s.NewBoolean(true); }, "true"},
    {"false", [](TPDFStructure& s) { return s.NewBoolean(false); }, "false"},
    {"integer", [](TPDFStructure& s) { return s.NewNumeric(612); }, "612"},
    {"half", [](TPDFStructure& s) { return s.NewNumeric(0.5); }, "0.5"},
    {"rounded up", [](TPDFStructure& s) { return s.NewNumeric(1.23456); }, "1.2346"},
    {"negative", [](TPDFStructure& s) { return s.NewNumeric(-3.14159); }, "-3.1416"},
    {"tiny", [](TPDFStructure& s) { return s.NewNumeric(1e-5); }, "0"},
    {"tiny negative", [](TPDFStructure& s) { return s.NewNumeric(-1e-5); }, "0"},
    {"negative zero", [](TPDFStructure& s) { return s.NewNumeric(-0.0); }, "0"},
    {"trailing zeros", [](TPDFStructure& s) { return s.NewNumeric(100.0); }, "100"},
    {"rounds to integer", [](TPDFStructure& s) { return s.NewNumeric(2.99999); }, "3"},
    {"eight decimals",
     [](TPDFStructure& s) {
         // The setting applies to numbers made after it. At 8 decimals, 0.001234567 keeps
         // 0.00123456, and the next digit 7 rounds it up to 0.00123457.
         s.NumberDecimals = 8;
         return s.NewNumeric(0.001234567);
     },
     "0.00123457"},
    {"no decimals",
     [](TPDFStructure& s) {
         // With zero decimals, 7.6 rounds to the whole number 8 and no decimal point is written.
         s.NumberDecimals = 0;
         return s.NewNumeric(7.6);
     },
     "8"},
    {"1e18", [](TPDFStructure& s) { return s.NewNumeric(1e18); }, "1000000000000000000"},
    {"huge", [](TPDFStructure& s) { return s.NewNumeric(1e300); }, "9223372036854775807"},
    {"huge negative", [](TPDFStructure& s) { return s.NewNumeric(-1e300); },
     "-9223372036854775807"},
    {"infinity",
     [](TPDFStructure& s) { return s.NewNumeric(std::numeric_limits<double>::infinity()); },
     "9223372036854775807"},
    {"NaN", [](TPDFStructure& s) { return s.NewNumeric(std::numeric_limits<double>::quiet_NaN()); },
     "0"},
    {"reference", [](TPDFStructure& s) { return s.NewIndRef(12, 0); }, "12 0 R"},
    {"name escapes", [](TPDFStructure& s) { return s.NewName("a\xE9 b"); }, "/a#E9#20b"},
    {"name delimiters", [](TPDFStructure& s) { return s.NewName("/()#%[]{}<>\x7F\x01"s); },
     "/#2F#28#29#23#25#5B#5D#7B#7D#3C#3E#7F#01"},
    {"empty name", [](TPDFStructure& s) { return s.NewName(""); }, "/"},
    {"literal escapes", [](TPDFStructure& s) { return s.NewString("(a)\\"); }, "(\\(a\\)\\\\)"},
    {"literal controls", [](TPDFStructure& s) { return s.NewString("\b\t\n\f\r\x01\xFF\0"s); },
     "(\\b\\t\\n\\f\\r\x01\xFF\0)"s},
    {"hex", [](TPDFStructure& s) { return s.NewString("(a)\\", true); }, "<2861295C>"},
    {"empty hex", [](TPDFStructure& s) { return s.NewString("", true); }, "<>"},
    {"empty array", [](TPDFStructure& s) { return s.NewArray(); }, "[ ]"},
    {"media box",
     [](TPDFStructure& s) {
         // Integer items are written without a fraction, each followed by a space inside "[ " and
         // "]".
         return s.NewIntegerArray({0, 0, 612, 792});
     },
     "[ 0 0 612 792 ]"},
    {"array skips null slots",
     [](TPDFStructure& s) {
         // A null slot writes nothing at all, so the output has only two items.
         return s.NewArrayOf({s.NewNumeric(1), nullptr, s.NewNumeric(2)});
     },
     "[ 1 2 ]"},
    {"array of dictionaries",
     [](TPDFStructure& s) {
         TPDFDictionary* d = s.NewDictionary();
         d->SetValue("Type", s.NewName("Page"));
         // The same dictionary appears twice. Each nested dictionary ends with its own newline, so
         // the closing bracket starts a new line.
         return s.NewArrayOf({d, d});
     },
     "[ <<\n/Type /Page\n>>\n<<\n/Type /Page\n>>\n]"},
    {"empty dictionary", [](TPDFStructure& s) { return s.NewDictionary(); }, "<<\n>>\n"},
    {"one entry",
     [](TPDFStructure& s) {
         TPDFDictionary* d = s.NewDictionary();
         d->SetValue("Type", s.NewName("Page"));
         return d;
     },
     "<<\n/Type /Page\n>>\n"},
    {"one entry, single line",
     [](TPDFStructure& s) {
         // The single-line form is used only for a dictionary with at most one entry. The
         // two-entry case below still comes out multi-line.
         s.MultiLineDictionaries = false;
         TPDFDictionary* d = s.NewDictionary();
         d->SetValue("Type", s.NewName("Page"));
         return d;
     },
     "<< /Type /Page >>\n"},
    {"empty, single line",
     [](TPDFStructure& s) {
         s.MultiLineDictionaries = false;
         return s.NewDictionary();
     },
     "<< >>\n"},
    {"two entries, single line setting",
     [](TPDFStructure& s) {
         s.MultiLineDictionaries = false;
         TPDFDictionary* d = s.NewDictionary();
         d->SetValue("A", s.NewNumeric(1));
         d->SetValue("B", s.NewNumeric(2));
         return d;
     },
     "<<\n/A 1\n/B 2\n>>\n"},
    {"nested dictionary",
     [](TPDFStructure& s) {
         // The inner dictionary is written inline right after its key, and its closing ">>\n"
         // comes before the outer entry X.
         TPDFDictionary* inner = s.NewDictionary();
         inner->SetValue("F1", s.NewIndRef(5, 0));
         TPDFDictionary* outer = s.NewDictionary();
         outer->SetValue("Font", inner);
         outer->SetValue("X", s.NewNumeric(1));
         return outer;
     },
     "<<\n/Font <<\n/F1 5 0 R\n>>\n/X 1\n>>\n"},
    {"null key and value",
     [](TPDFStructure& s) {
         TPDFDictionary* d = s.NewDictionary();
         // A null value still writes the key and its separating space, then nothing.
         d->SetEntry(s.NewName("K"), nullptr);
         return d;
     },
     "<<\n/K \n>>\n"},
    {"stream", [](TPDFStructure& s) { return s.NewStream("abc", false); },
     "<<\n/Length 3\n>>\nstream\nabc\nendstream"},
};

TEST_F(StructureTest, SerializesEveryKind)
{
    // A local structure per case keeps NumberDecimals and MultiLineDictionaries changes from
    // reaching the next case.
    for (const SerializeCase& c : kSerializeCases) {
        TPDFStructure own;
        EXPECT_EQ(c.make(own)->SerializeText(), c.expected) << c.label;
    }
}

TEST_F(StructureTest, LongArraysBreakLinesPast80Bytes)
{
    // Each item writes "1000 ": the first line ends after 16 items (82 bytes with "[ "), later
    // lines after 17 (85 bytes).
    const auto items = [](int n) {
        std::string row;
        for (int i = 0; i < n; ++i)
            row += "1000 ";
        return row;
    };
    // 16 + 17 + 7 = 40 items. The last line holds the remaining 7, and the closing bracket follows
    // the trailing space.
    TPDFArray* array = s.NewIntegerArray(std::vector<int32_t>(40, 1000));
    EXPECT_EQ(array->SerializeText(), "[ " + items(16) + "\n" + items(17) + "\n" + items(7) + "]");
}

TEST_F(StructureTest, ArrayInsideLongOutputCountsFromItsOwnBracket)
{
    // Text already in the output buffer does not shorten the array's first line.
    std::string out(200, 'x');
    // Serialize appends to the buffer it is given, so only the text after the 200 filler bytes is
    // checked.
    s.NewIntegerArray({1, 2})->Serialize(out);
    EXPECT_EQ(out.substr(200), "[ 1 2 ]");
}

TEST_F(StructureTest, NumbersIgnoreTheGlobalLocale)
{
    // Under this facet, a locale-aware conversion would write 12345.678 as "12.345,678".
    struct TCommaPunct : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // The previous global locale is put back before the check, so later tests run under it again.
    const std::locale previous =
        std::locale::global(std::locale(std::locale::classic(), new TCommaPunct));
    const TBytes text = FormatPDFNumber(12345.678);
    std::locale::global(previous);
    EXPECT_EQ(text, "12345.678");
}

// Numbers are written as the correctly rounded fixed conversion gives them, trimmed: the quick
// way through a whole number of units must agree with it everywhere, near halves and at the
// edges of its range included.
TEST_F(StructureTest, FormatAgreesWithTheCorrectlyRoundedConversion)
{
    // to_chars in fixed form is the correctly rounded reference. Its output is trimmed of trailing
    // zeros and a bare point, and "-0" becomes "0". For example, -0.00001 at 4 decimals gives
    // "-0.0000", then "-0", then "0".
    const auto reference = [](double value, int decimals) {
        char buffer[128];
        const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value,
                                          std::chars_format::fixed, decimals);
        std::string text(buffer, result.ptr);
        // Trimming only when a point is present keeps "100" from losing its zeros and turning into
        // "1".
        if (text.find('.') != std::string::npos) {
            while (text.back() == '0')
                text.pop_back();
            if (text.back() == '.')
                text.pop_back();
        }
        return text == "-0" ? std::string("0") : text;
    };
    // The chosen values include exact halves, near-ties such as 9.99995, values around the 32-bit
    // integer limits, tiny magnitudes, and 1e15 + 0.5.
    std::vector<double> values = {0.0,         -0.0,         0.5,
                                  1.5,         2.5,          -2.5,
                                  0.125,       0.00005,      -0.00005,
                                  0.00015,     506.111,      1.0005,
                                  -1.00005,    0.1 + 0.2,    214748.36475,
                                  214748.3647, 2147483647.5, 2147483648.4,
                                  1e-12,       -1e-12,       123456789.123456789,
                                  0.999999999, 9.99995,      1e15 + 0.5};
    // A fixed seed makes the 40,000 random values the same on every run.
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        const double mantissa = std::uniform_real_distribution<double>(-1, 1)(random);
        // Magnitudes spread from about 1e-12 to 1e10, so values fall both inside and outside a
        // whole-number range.
        const int exponent = std::uniform_int_distribution<int>(-12, 10)(random);
        values.push_back(mantissa * std::pow(10.0, exponent));
        // Decimal halves at some precision, as files write them.
        const int64_t units = std::uniform_int_distribution<int64_t>(-2000000, 2000000)(random);
        // For example, units = 12 and i = 3 give 12.5 / 1000 = 0.0125, a decimal half at the
        // fourth place.
        values.push_back((double(units) + 0.5) / std::pow(10.0, i % 8));
    }
    // Each value is checked at 0 through 9 decimals. ASSERT stops at the first mismatch, and
    // hexfloat prints the exact binary value that failed.
    for (const double value : values)
        for (int decimals = 0; decimals <= 9; ++decimals)
            ASSERT_EQ(FormatPDFNumber(value, decimals), reference(value, decimals))
                << std::hexfloat << value << " with " << decimals << " decimals";
}

TEST_F(StructureTest, FormatClampsDecimalCount)
{
    // A negative decimal count is clamped, and 0.5 then comes out as "0".
    EXPECT_EQ(FormatPDFNumber(0.5, -3), "0");
    // A count of 1000 is cut to 20 digits after the point. The tail 1483 comes from the binary
    // value of 1/3, not from a repeating decimal.
    EXPECT_EQ(FormatPDFNumber(1.0 / 3.0, 1000), "0.33333333333333331483");
    // Saturation to the 64-bit limit holds whatever the decimal count.
    EXPECT_EQ(FormatPDFNumber(-1e300, 1000), "-9223372036854775807");
}

TEST_F(StructureTest, SelfHoldingDictionarySerializesWithBugMarker)
{
    // A container cycle made by code: the innermost entry that cannot be written becomes the
    // comment line, and everything else is still written.
    TPDFDictionary* d = s.NewDictionary();
    // SetEntry accepts the dictionary as its own value, while SetValue ignores that (see
    // DictionaryEntries).
    d->SetEntry(s.NewName("Self"), d);
    d->SetValue("After", s.NewNumeric(1));
    const std::string text = d->SerializeText();
    const size_t marker = text.find("% bug \n");
    ASSERT_NE(marker, std::string::npos);
    // The marker appears exactly once: only the innermost entry that cannot be written is
    // replaced.
    EXPECT_EQ(text.find("% bug", marker + 1), std::string::npos);
    // The last 12 bytes are "/After 1\n>>\n", showing that the entry after the cycle is still
    // written.
    EXPECT_EQ(text.substr(text.size() - 12), "/After 1\n>>\n");
}

TEST_F(StructureTest, SelfHoldingArrayThrowsInsteadOfOverflowingTheStack)
{
    TPDFArray* a = s.NewArray();
    a->Add(a);
    // Unlike the dictionary, an array that holds itself makes both serialization and reference
    // shifting throw ELumoraError instead of writing a marker.
    EXPECT_THROW(a->SerializeText(), ELumoraError);
    EXPECT_THROW(a->ShiftReferences(1), ELumoraError);
    a->Release(); // stops at the depth bound; the array holds itself and stays
    EXPECT_TRUE(IsLive(a));
}

// ---------------------------------------------------------------------------------------------
// Numbers and references

TEST_F(StructureTest, AsIntegerRoundsHalfToEvenAndSaturates)
{
    struct Case
    {
        double value;
        int32_t expected;
    };
    // Ties go to the even integer for both signs. Values beyond the int32 range, and infinity,
    // saturate to its limits, and NaN gives 0.
    const Case cases[] = {
        {2.5, 2},
        {3.5, 4},
        {-2.5, -2},
        {-3.5, -4},
        {0.49, 0},
        {0.51, 1},
        {-0.51, -1},
        {7, 7},
        {1e12, INT32_MAX},
        {-1e12, INT32_MIN},
        {2147483647.4, INT32_MAX},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), INT32_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.NewNumeric(c.value)->AsInteger(), c.expected) << c.value;
}

TEST_F(StructureTest, ShiftReferencesReachesEveryReferenceBelow)
{
    TPDFDictionary* d = s.NewDictionary();
    // The numeric 3 sits between two references but is not one, so the shift leaves it as 3.
    TPDFArray* kids = s.NewArrayOf({s.NewIndRef(3, 0), s.NewNumeric(3), s.NewIndRef(4, 1)});
    d->SetValue("Kids", kids);
    TPDFStream* stream = s.NewStream("x", false);
    stream->Dictionary()->SetValue("Ref", s.NewIndRef(7, 0));
    d->SetValue("S", stream);
    // Adding 10 to INT32_MAX - 1 would exceed int32, which makes this the overflow edge.
    TPDFIndRef* edge = s.NewIndRef(INT32_MAX - 1, 0);
    d->SetValue("Edge", edge);
    // The shift reaches the array inside the dictionary and the dictionary inside the stream.
    d->ShiftReferences(10);
    EXPECT_EQ(kids->SerializeText(), "[ 13 0 R 3 14 1 R ]");
    EXPECT_EQ(stream->Dictionary()->GetValue("Ref")->SerializeText(), "17 0 R");
    EXPECT_EQ(edge->RefNumber, INT32_MAX); // saturates instead of wrapping
}

TEST_F(StructureTest, ResolveUsesTheHook)
{
    TPDFIndRef* ref = s.NewIndRef(5, 2);
    // With no hook set, Resolve gives nullptr.
    EXPECT_EQ(ref->Resolve(), nullptr);
    TPDFNumeric* target = s.NewNumeric(42);
    int32_t seenNumber = 0, seenGeneration = 0;
    // The hook receives the reference's number and generation, and yields a target only for number
    // 5.
    s.OnResolveReference = [&](TPDFIndRef*, int32_t number, int32_t generation) -> TPDFObject* {
        seenNumber = number;
        seenGeneration = generation;
        return number == 5 ? target : nullptr;
    };
    EXPECT_EQ(ref->Resolve(), target);
    EXPECT_EQ(seenNumber, 5);
    EXPECT_EQ(seenGeneration, 2);
    // ResolveOnce follows a reference once and returns any other object as it is.
    EXPECT_EQ(ResolveOnce(ref), target);
    EXPECT_EQ(ResolveOnce(target), target);

    TPDFDictionary* d = s.NewDictionary();
    d->SetValue("Count", ref);
    d->SetValue("Other", s.NewIndRef(6, 0));
    // GetValue returns the stored reference unless asked to resolve. GetInteger and GetNumber
    // resolve through the hook, and the unresolved reference 6 falls back to the default.
    EXPECT_EQ(d->GetValue("Count"), ref);
    EXPECT_EQ(d->GetValue("Count", true), target);
    EXPECT_EQ(d->GetInteger("Count", -1), 42);
    EXPECT_EQ(d->GetInteger("Other", -1), -1);
    EXPECT_EQ(d->GetNumber("Count", 0), 42.0);
}

// ---------------------------------------------------------------------------------------------
// Dictionaries

TEST_F(StructureTest, DictionaryEntries)
{
    TPDFDictionary* d = s.NewDictionary();
    d->SetValue("A", s.NewNumeric(1));
    d->SetValue("B", s.NewNumeric(2));
    TPDFName* newKey = s.NewName("A");
    TPDFNumeric* newValue = s.NewNumeric(3);
    // An existing key is replaced at its own index. Both the key object and the value become the
    // new ones, so the count stays 2.
    d->SetEntry(newKey, newValue);
    ASSERT_EQ(d->EntryCount(), 2);
    EXPECT_EQ(d->EntryAt(0).Key, newKey); // replaced in place, key and value
    EXPECT_EQ(d->EntryAt(0).Value, newValue);
    // An index outside 0..EntryCount-1 gives an entry whose key and value are null.
    EXPECT_EQ(d->EntryAt(2).Key, nullptr);
    EXPECT_EQ(d->EntryAt(-1).Value, nullptr);
    EXPECT_EQ(d->IndexOf("B"), 1);
    // Key lookup is case-sensitive.
    EXPECT_EQ(d->IndexOf("b"), -1);
    EXPECT_EQ(d->GetValue("missing"), nullptr);
    EXPECT_EQ(d->GetInteger("missing", 9), 9);

    // Storing the dictionary in itself through SetValue is ignored: no entry is added.
    d->SetValue("Self", d);
    EXPECT_EQ(d->EntryCount(), 2);
    EXPECT_EQ(d->IndexOf("Self"), -1);

    d->Remove("A");
    EXPECT_EQ(d->SerializeText(), "<<\n/B 2\n>>\n");
    EXPECT_TRUE(IsLive(newValue)); // Remove releases nothing
}

TEST_F(StructureTest, TypedLookups)
{
    TPDFDictionary* d = s.NewDictionary();
    // With no Type entry, GetTypeName returns an empty string.
    EXPECT_EQ(d->GetTypeName(), "");
    d->SetValue("Type", s.NewName("Page"));
    d->SetValue("Res", s.NewDictionary());
    d->SetValue("Box", s.NewIntegerArray({1}));
    EXPECT_EQ(d->GetTypeName(), "Page");
    EXPECT_NE(d->GetDictionary("Res"), nullptr);
    EXPECT_EQ(d->GetDictionary("Box"), nullptr);
    EXPECT_NE(d->GetArray("Box"), nullptr);
    EXPECT_EQ(d->GetName("Type")->Value, "Page");
    // A typed getter given an entry of another kind returns the default.
    EXPECT_EQ(d->GetNumber("Type", 1.5), 1.5);
    // Type must be a name; a string with the same text gives an empty type name.
    d->SetValue("Type", s.NewString("Page"));
    EXPECT_EQ(d->GetTypeName(), "");
}

TEST_F(StructureTest, AssignWithinOneStructureSharesMembers)
{
    TPDFDictionary* source = s.NewDictionary();
    TPDFNumeric* one = s.NewNumeric(1);
    source->SetValue("A", one);
    TPDFDictionary* target = s.NewDictionary();
    target->SetValue("Old", s.NewNumeric(0));
    // Assign drops the target's old entries ("Old" is gone). Within one structure it shares the
    // source's value objects, so later changes to one show through both.
    target->Assign(source);
    ASSERT_EQ(target->EntryCount(), 1);
    EXPECT_EQ(target->GetValue("A"), one);
    one->Value = 5;
    EXPECT_EQ(target->GetInteger("A", 0), 5);
}

TEST_F(StructureTest, AssignAcrossStructuresCopiesDeeply)
{
    TPDFStructure other;
    TPDFDictionary* source = other.NewDictionary();
    source->SetValue("Kids", other.NewArrayOf({other.NewIndRef(1, 0), other.NewString("x\n(y")}));
    source->SetValue("N", other.NewNumeric(2.5));
    TPDFDictionary* target = s.NewDictionary();
    // Across structures, Assign copies deeply. The copied array is owned by s, and adding to it
    // leaves the source's two items as they were.
    target->Assign(source);
    EXPECT_EQ(target->SerializeText(), source->SerializeText());
    TPDFArray* kids = target->GetArray("Kids");
    ASSERT_NE(kids, nullptr);
    EXPECT_EQ(kids->Owner(), &s);
    kids->Add(s.NewNumeric(3));
    EXPECT_EQ(source->GetArray("Kids")->Count(), 2);
}

TEST_F(StructureTest, SharedNames)
{
    // A listed key reuses a name that is already live, even one read from a file.
    TPDFName* parsed = AsKind<TPDFName>(s.ParseObject("/Type"));
    ASSERT_NE(parsed, nullptr);
    EXPECT_FALSE(parsed->Shared);
    EXPECT_EQ(s.SharedName("Type"), parsed);
    EXPECT_TRUE(parsed->Shared);
    EXPECT_EQ(s.SharedName("Type"), parsed);

    TPDFName* length = s.SharedName("Length");
    EXPECT_EQ(s.SharedName("Length"), length);
    EXPECT_EQ(s.FindName("Length"), length);

    // Other keys get a fresh name each time, shared as well.
    TPDFName* custom = s.SharedName("Custom");
    EXPECT_NE(s.SharedName("Custom"), custom);
    EXPECT_TRUE(custom->Shared);
    // A shared name cannot be released: ReleaseObject reports -1 and the object stays registered.
    EXPECT_EQ(s.ReleaseObject(custom), -1);
    EXPECT_EQ(s.ReleaseObject(length), -1);
    EXPECT_TRUE(IsLive(length));

    // After a reset the structure hands out live names again.
    s.Reset();
    TPDFName* again = s.SharedName("Type");
    EXPECT_TRUE(IsLive(again));
    EXPECT_EQ(again->Value, "Type");
}

// ---------------------------------------------------------------------------------------------
// Arrays

TEST_F(StructureTest, ArrayEditing)
{
    TPDFArray* a = s.NewIntegerArray({1, 2, 3});
    // Inserting at index Count appends: 4 lands after the three original items and the new 0.
    a->Insert(0, s.NewNumeric(0));
    a->Insert(4, s.NewNumeric(4));
    a->Insert(6, s.NewNumeric(99)); // past the end: ignored
    a->Insert(-1, s.NewNumeric(99));
    EXPECT_EQ(a->SerializeText(), "[ 0 1 2 3 4 ]");
    a->Replace(2, s.NewName("two"));
    // Replace with an index past the end changes nothing, and neither does DeleteAt(7).
    a->Replace(5, s.NewName("none"));
    EXPECT_EQ(a->SerializeText(), "[ 0 1 /two 3 4 ]");
    EXPECT_FALSE(a->AllNumeric());
    a->DeleteAt(2);
    a->DeleteAt(7);
    EXPECT_TRUE(a->AllNumeric());
    // An empty array counts as all numeric.
    EXPECT_TRUE(s.NewArray()->AllNumeric());
    TPDFNumeric* three = s.NewNumeric(3);
    // With false, RemoveItem matches by identity; with true, it matches items whose serialized
    // text equals that of the argument.
    a->RemoveItem(three, false); // not the same object
    EXPECT_EQ(a->Count(), 4);
    a->RemoveItem(three, true); // same text
    EXPECT_EQ(a->SerializeText(), "[ 0 1 4 ]");
    TPDFObject* first = a->Item(0);
    a->RemoveItem(first, false);
    EXPECT_EQ(a->SerializeText(), "[ 1 4 ]");
    EXPECT_EQ(a->Item(2), nullptr);
    EXPECT_EQ(a->Item(-1), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Streams

TEST_F(StructureTest, SetRawDataKeepsLengthInStep)
{
    // Given no dictionary, the stream makes its own empty one and does not add a Length entry.
    TPDFStream* stream = s.NewStreamFromParts(nullptr, "abcdef");
    ASSERT_NE(stream->Dictionary(), nullptr);
    EXPECT_EQ(stream->Dictionary()->GetValue("Length"), nullptr); // untouched
    stream->Dictionary()->SetValue("Length", s.NewIndRef(9, 0));
    // SetRawData replaces the indirect Length with a direct number, here 2.
    stream->SetRawData("xy");
    EXPECT_EQ(stream->Dictionary()->GetValue("Length")->SerializeText(), "2");
    TPDFNumeric* length = AsKind<TPDFNumeric>(stream->Dictionary()->GetValue("Length"));
    stream->SetRawData("xyz");
    // Once Length is a numeric object, later calls update its value rather than swapping the
    // object.
    EXPECT_EQ(stream->Dictionary()->GetValue("Length"), length); // updated in place
    EXPECT_EQ(length->Value, 3);
}

TEST_F(StructureTest, SetDataCompressesAndSetsFilter)
{
    const TBytes plain(1000, 'a');
    TPDFStream* stream = s.NewStream(plain, false);
    stream->Dictionary()->SetValue("DecodeParms", s.NewDictionary());
    stream->Dictionary()->SetValue("Filter", s.NewName("LZWDecode"));
    // Compressing deletes the old Filter and appends FlateDecode as the last entry. DecodeParms is
    // left in the dictionary, and Length matches the compressed size.
    stream->SetData(plain, true);
    const TPDFDictionary* d = stream->Dictionary();
    ASSERT_NE(d->GetName("Filter"), nullptr);
    EXPECT_EQ(d->GetName("Filter")->Value, "FlateDecode");
    EXPECT_EQ(d->IndexOf("Filter"), d->EntryCount() - 1); // deleted, then appended
    EXPECT_NE(d->GetValue("DecodeParms"), nullptr);
    // 1000 repeated bytes compress to fewer bytes than they started with, which makes this check
    // meaningful.
    EXPECT_LT(stream->RawData().size(), plain.size());
    EXPECT_EQ(d->GetInteger("Length", -1), static_cast<int>(stream->RawData().size()));
    EXPECT_EQ(stream->GetDecodedData(), plain);

    // Storing uncompressed data removes Filter and sets Length to the 5 bytes.
    stream->SetData("plain", false);
    EXPECT_EQ(stream->RawData(), "plain");
    EXPECT_EQ(d->GetValue("Filter"), nullptr);
    EXPECT_EQ(d->GetInteger("Length", -1), 5);
}

// A copy of a stream, in the same structure or another, holds the same stored bytes; new
// bytes given to either leave the other's as they were, and the copy keeps its bytes when the
// original is freed.
TEST_F(StructureTest, CopiedStreamsKeepTheirOwnBytes)
{
    TPDFStream* original = s.NewStreamFromParts(nullptr, "font program");
    original->Dictionary()->SetValue("Length1", s.NewNumeric(12));
    // The same checks run once cloning into s itself and once into a separate structure.
    for (const bool otherStructure : {false, true}) {
        TPDFStructure other;
        TPDFStructure& into = otherStructure ? other : s;
        auto* copy = AsKind<TPDFStream>(into.CloneObject(original));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->SerializeText(), original->SerializeText());
        EXPECT_NE(copy->Dictionary(), original->Dictionary());
        copy->SetRawData("changed copy");
        EXPECT_EQ(original->RawData(), "font program");
        auto* second = AsKind<TPDFStream>(into.CloneObject(original));
        // SetData on the original after the second clone must leave both clones' bytes unchanged.
        original->SetData("changed original", false);
        EXPECT_EQ(second->RawData(), "font program");
        EXPECT_EQ(copy->RawData(), "changed copy");
        // The original's bytes are restored so that the next iteration clones the same data.
        original->SetRawData("font program");
    }
    TPDFStructure other;
    auto* survivor = AsKind<TPDFStream>(other.CloneObject(original));
    // Resetting s frees the original, while the clone in the other structure keeps its bytes.
    s.Reset();
    EXPECT_EQ(survivor->RawData(), "font program");
    // What Serialize writes before the data.
    TBytes head;
    // SerializeHead appends the dictionary text and the "stream" line, so head, data and
    // "\nendstream" make up the full text.
    survivor->SerializeHead(head);
    EXPECT_EQ(head + survivor->RawData() + "\nendstream", survivor->SerializeText());
}

// ---------------------------------------------------------------------------------------------
// Ownership and releasing

TEST_F(StructureTest, ReleaseFreesOnlyWhatNothingHolds)
{
    TPDFNumeric* loose = s.NewNumeric(1);
    TPDFNumeric* held = s.NewNumeric(2);
    TPDFArray* a = s.NewArrayOf({held});
    // The count is taken after all three objects exist. A successful release returns a value of at
    // least zero, here equal to that count, while -1 means nothing was freed.
    const int count = s.ObjectCount();
    EXPECT_EQ(s.ReleaseObject(loose), count);
    EXPECT_FALSE(IsLive(loose));
    EXPECT_EQ(s.ReleaseObject(held), -1);
    EXPECT_TRUE(IsLive(held));

    // Released from inside its container, the member stays until the structure goes.
    a->Release();
    EXPECT_FALSE(IsLive(a));
    EXPECT_TRUE(IsLive(held));
    // Once nothing holds it, it can go.
    EXPECT_GE(s.ReleaseObject(held), 0);
    // The loose number, the array and the held number are gone: three objects fewer.
    EXPECT_EQ(s.ObjectCount(), count - 3);
}

TEST_F(StructureTest, ReleaseLeavesForeignAndUnregisteredObjectsAlone)
{
    TPDFStructure other;
    TPDFNumeric* foreign = other.NewNumeric(1);
    // An object owned by another structure is left alone, and so is null.
    EXPECT_EQ(s.ReleaseObject(foreign), -1);
    EXPECT_EQ(other.ObjectAt(0), foreign);
    EXPECT_EQ(s.ReleaseObject(nullptr), -1);

    // An object constructed directly is not in the registry until RegisterObject is called.
    // Registering it twice, or registering one owned by another structure, throws.
    auto* unregistered = new TPDFNumeric(&s, 3);
    EXPECT_EQ(s.ReleaseObject(unregistered), -1);
    s.RegisterObject(unregistered);
    EXPECT_TRUE(IsLive(unregistered));
    EXPECT_THROW(s.RegisterObject(unregistered), ELumoraError);
    auto* wrongOwner = new TPDFNumeric(&other, 4);
    EXPECT_THROW(s.RegisterObject(wrongOwner), ELumoraError);
    // wrongOwner was never registered anywhere, so the test must delete it itself.
    delete wrongOwner;
}

TEST_F(StructureTest, SharedMembersSurviveWhileAnyContainerHoldsThem)
{
    TPDFNumeric* shared = s.NewNumeric(1);
    // The array holds the number twice and the dictionary once. Each DeleteAt drops one hold, and
    // the number can go only after the dictionary's Remove.
    TPDFArray* a = s.NewArrayOf({shared, shared});
    TPDFDictionary* d = s.NewDictionary();
    d->SetValue("X", shared);
    a->DeleteAt(0);
    EXPECT_EQ(s.ReleaseObject(shared), -1);
    a->DeleteAt(0);
    EXPECT_EQ(s.ReleaseObject(shared), -1); // the dictionary still holds it
    d->Remove("X");
    EXPECT_GE(s.ReleaseObject(shared), 0);
}

TEST_F(StructureTest, DeleteReleasesKeysOutsideTheSharedList)
{
    TPDFDictionary* d = s.NewDictionary();
    TPDFDictionary* other = s.NewDictionary();
    TPDFName* lengthKey = s.NewName("Length");
    TPDFName* ownKey = s.NewName("Own");
    TPDFName* sharedKey = s.NewName("Both");
    TPDFDictionary* value = s.NewDictionary();
    value->SetValue("Inner", s.NewNumeric(1));
    d->SetEntry(lengthKey, s.NewNumeric(3));
    d->SetEntry(ownKey, value);
    d->SetEntry(sharedKey, s.NewNumeric(4));
    other->SetEntry(sharedKey, s.NewNumeric(5));

    // Unlike Remove, Delete releases the key and value when nothing else holds them. Listed keys
    // such as Length are never offered for release.
    d->Delete("Length");
    EXPECT_TRUE(IsLive(lengthKey)); // a listed key is never offered
    d->Delete("Own");
    EXPECT_FALSE(IsLive(ownKey));
    EXPECT_FALSE(IsLive(value)); // a dictionary value is released, and nothing else held it
    d->Delete("Both");
    EXPECT_TRUE(IsLive(sharedKey)); // the other dictionary still refers to it
    EXPECT_EQ(d->EntryCount(), 0);
    EXPECT_EQ(other->EntryCount(), 1);
}

TEST_F(StructureTest, DeleteOfASelfHeldValueDoesNotFreeTheDictionary)
{
    TPDFDictionary* d = s.NewDictionary();
    // SetEntry lets the dictionary hold itself, and deleting that entry must leave the dictionary
    // registered.
    d->SetEntry(s.NewName("Me"), d);
    d->Delete("Me");
    EXPECT_TRUE(IsLive(d));
    EXPECT_EQ(d->EntryCount(), 0);
}

TEST_F(StructureTest, StreamKeepsItsDictionaryAlive)
{
    TPDFStream* stream = s.NewStream("data", false);
    TPDFDictionary* d = stream->Dictionary();
    // The stream refers to its dictionary, so the dictionary cannot be released on its own.
    EXPECT_TRUE(stream->Refers(d));
    EXPECT_EQ(s.ReleaseObject(d), -1);
    EXPECT_EQ(stream->SerializeText(), "<<\n/Length 4\n>>\nstream\ndata\nendstream");

    stream->SetDictionary(d); // the same one again: must not free it
    EXPECT_TRUE(IsLive(d));
    TPDFDictionary* replacement = s.NewDictionary();
    // Setting a different dictionary releases the old one, which nothing else holds.
    stream->SetDictionary(replacement);
    EXPECT_FALSE(IsLive(d));
    // A null dictionary is ignored, and the replacement stays.
    stream->SetDictionary(nullptr);
    EXPECT_EQ(stream->Dictionary(), replacement);

    // Releasing the stream frees its dictionary along with it.
    stream->Release();
    EXPECT_FALSE(IsLive(stream));
    EXPECT_FALSE(IsLive(replacement));
}

TEST_F(StructureTest, ObjectAtKeepsRegistrationOrderAcrossReleases)
{
    std::vector<TPDFNumeric*> numbers;
    for (int i = 0; i < 10; ++i)
        numbers.push_back(s.NewNumeric(i));
    // Releasing indices 0, 3, 6 and 9 leaves 1, 2, 4, 5, 7 and 8, in registration order with no
    // gaps.
    for (int i = 0; i < 10; i += 3)
        s.ReleaseObject(numbers[size_t(i)]);
    std::vector<double> seen;
    for (int i = 0; i < s.ObjectCount(); ++i)
        seen.push_back(AsKind<TPDFNumeric>(s.ObjectAt(i))->Value);
    EXPECT_EQ(seen, (std::vector<double>{1, 2, 4, 5, 7, 8}));
    EXPECT_EQ(s.ObjectAt(6), nullptr);
    EXPECT_EQ(s.ObjectAt(-1), nullptr);
    // A new object takes the next index, 6, after the survivors rather than reusing a freed
    // position.
    s.NewNumeric(10);
    EXPECT_EQ(AsKind<TPDFNumeric>(s.ObjectAt(6))->Value, 10);
}

TEST_F(StructureTest, ReleasingManyObjectsStaysLinear)
{
    // Releasing a large container and then each of its former members must not cost time per
    // remaining object; 200,000 objects would take minutes if it did.
    constexpr int kCount = 200000;
    TPDFArray* a = s.NewArray();
    std::vector<TPDFObject*> items;
    for (int i = 0; i < kCount; ++i) {
        items.push_back(s.NewNumeric(i));
        a->Add(items.back());
    }
    // The array goes but its members stay, so exactly kCount numbers remain registered.
    a->Release();
    EXPECT_EQ(s.ObjectCount(), kCount);
    for (TPDFObject* item : items)
        s.ReleaseObject(item);
    EXPECT_EQ(s.ObjectCount(), 0);
}

// The memory of freed objects serves later ones of any kind, and writing a freed block must not
// touch the objects still alive; after a reset the structure makes objects again.
TEST_F(StructureTest, FreedMemoryServesLaterObjectsAndLeavesLiveOnesIntact)
{
    // The second round runs after Reset, so object creation is tested again on a structure that
    // was emptied.
    for (int round = 0; round < 2; ++round) {
        std::vector<TPDFObject*> kept;
        std::vector<TBytes> texts;
        for (int i = 0; i < 2000; ++i) {
            const std::string n = std::to_string(i);
            TPDFObject* made[] = {
                s.NewNull(),
                s.NewBoolean(i % 2 == 0),
                s.NewNumeric(i + 0.25),
                s.NewName("Name" + n),
                s.NewString("a string of " + n + " too long for the small buffer", i % 3 == 0),
                s.NewIntegerArray({i, -i}),
                s.ParseObject("<< /Key " + n + " /Sub << /Ref " + n + " 0 R >> >>"),
                s.NewIndRef(i + 1, i % 5),
                s.NewStream("stream " + n, false),
            };
            // Every other object goes back at once, alternating kinds from one row to the next.
            for (size_t k = 0; k < std::size(made); ++k) {
                // Because of the (i + k) parity, a row keeps the kinds the previous row released.
                if ((size_t(i) + k) % 2 == 0) {
                    kept.push_back(made[k]);
                    texts.push_back(made[k]->SerializeText());
                } else {
                    made[k]->Release();
                }
            }
        }
        // Every kept object must still write exactly the text it had when it was made.
        for (size_t k = 0; k < kept.size(); ++k)
            ASSERT_EQ(kept[k]->SerializeText(), texts[k]) << "round " << round << ", object " << k;
        s.Reset();
        EXPECT_EQ(s.ObjectCount(), 0);
    }
}

TEST_F(StructureTest, ResetRestoresSettingsAndFreesEverything)
{
    s.NumberDecimals = 8;
    s.MultiLineDictionaries = false;
    s.ParseObject("<< /A [1 2 3] >>");
    // Reset frees every object, NumberDecimals returns to 4 and MultiLineDictionaries to true.
    s.Reset();
    EXPECT_EQ(s.ObjectCount(), 0);
    EXPECT_EQ(s.NumberDecimals, 4);
    EXPECT_TRUE(s.MultiLineDictionaries);
}

} // namespace
} // namespace lumora
