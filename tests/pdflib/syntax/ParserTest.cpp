/*
 * Table-driven tests of the object parser in TPDFStructure. Each row parses one object from text,
 * writes it back with SerializeText, and checks both the written text and the byte count the
 * parser reports as consumed. Further tests check several guarantees: written text parses back to
 * the same text, read numbers keep up to nine decimals, all 256 byte values survive literal
 * strings, hex strings and names, nesting past kMaxNestingDepth is cut off without losing the
 * outer levels, and repeated dictionary keys keep their first position. Two static helpers that
 * decode content-stream tokens are also tested. Every test makes its own TPDFStructure, which owns
 * what it parses.
 */
#include "LumoraLimits.h"
#include "LumoraStructure.h"

#include <climits>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace lumora {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// One row of the parser table, checked by ParsesOneObject; the label is only printed beside a
// failing expectation.
struct ParseCase
{
    const char* label;
    std::string_view input;
    /// The parsed object written back (default settings).
    std::string_view written;
    // Bytes from the start of the input to where the parser stopped, with leading blanks and
    // comments included. It is 0 whenever no object was found, as in the empty, comment-only,
    // lone-bracket and unbalanced-literal rows, and it stops before a trailing stream keyword, as
    // the 15 of the dictionary-then-stream row shows.
    size_t consumed;
};

// One row per rule or quirk. `written` shows what the parser made; the consumed count shows
// where the cursor stopped.
const ParseCase kParseCases[] = {
    // Containers
    {"dictionary without blanks", "<</A 1/B[1 2 3]/C(x)>>", "<<\n/A 1\n/B [ 1 2 3 ]\n/C (x)\n>>\n",
     22},
    {"nested dictionary", "<< /R << /F1 5 0 R >> /N null >>",
     "<<\n/R <<\n/F1 5 0 R\n>>\n/N null\n>>\n", 32},
    {"repeated key keeps its place", "<< /A 1 /B 2 /A 3 >>", "<<\n/A 3\n/B 2\n>>\n", 20},
    {"key without value", "<< /A >>", "<<\n>>\n", 8},
    {"empty dictionary", "<<>>", "<<\n>>\n", 4},
    {"key that is not a name", "<< /A 1 2 3 >>", "<<\n/A 1\n>>\n", 11},
    {"unclosed dictionary", "<< /A 1", "<<\n/A 1\n>>\n", 7},
    {"unclosed array inside dictionary", "<</A[1 2>>", "<<\n/A [ 1 2 ]\n>>\n", 10},
    {"dictionary then stream keyword", "<< /Length 5 >>\nstream\nhello", "<<\n/Length 5\n>>\n", 15},
    {"references", "[1 0 R 2 0 R]", "[ 1 0 R 2 0 R ]", 13},
    {"numbers, not a reference", "[1 0 2]", "[ 1 0 2 ]", 7},
    {"empty array", "[]", "[ ]", 2},
    {"array stops at unbalanced literal", "[1 (abc]", "[ 1 ]", 3},
    {"array stops at a plus sign", "[1 +2 3]", "[ 1 ]", 3},
    {"array stops at an unknown word", "[1 foo 3]", "[ 1 ]", 3},
    {"lone bracket at the end", "[", "null", 0},
    // Numbers and references
    {"object header", "12 0 obj", "12", 2},
    {"reference", "12 0 R", "12 0 R", 6},
    {"reference followed by a letter", "1 0 RG", "1 0 R", 5},
    {"reference across a comment", "1 % c\n0 R", "1 0 R", 9},
    {"generation with a point", "1 2.7 R", "1 2 R", 7},
    {"number with a point is no reference", "1.0 0 R", "1", 3},
    {"huge reference saturates", "99999999999 0 R", "2147483647 0 R", 15},
    {"leading point", "-.5", "-0.5", 3},
    {"trailing point", "5.", "5", 2},
    {"lone point", ".", "0", 1},
    {"lone minus", "-", "0", 1},
    {"minus ends the token", "--5", "0", 1},
    {"second point ends the token", "1.2.3", "1.2", 3},
    {"nine-digit integer", "123456789", "123456789", 9},
    {"negative long integer", "-1234567890", "-1234567890", 11},
    {"integer that does not fit 64 bits", "99999999999999999999", "0", 20},
    {"largest 64-bit integer", "9223372036854775807", "9223372036854775807", 19},
    {"at most nine decimals", "1.1234567891", "1.123456789", 12},
    {"negative decimal", "-3.14159", "-3.14159", 8},
    {"plus never starts a number", "+5", "null", 0},
    // Keywords
    {"true", "true", "true", 4},
    {"false before a delimiter", "false]", "false", 5},
    {"null", "null ", "null", 4},
    {"keyword with a tail", "truex", "null", 0},
    {"keyword case", "True", "null", 0},
    // Strings
    {"balanced parentheses", "(a(b)c)", "(a\\(b\\)c)", 7},
    {"escaped parenthesis", "(a\\)b)", "(a\\)b)", 6},
    {"octal escapes", "(\\101\\61)", "(A1)", 9},
    {"short octal", "(\\1a2)",
     "(\x01"
     "a2)",
     6},
    {"three octal digits at most", "(\\0053)",
     "(\x05"
     "3)",
     7},
    {"octal modulo 256", "(\\777)", "(\xFF)", 6},
    {"unknown escape", "(\\q)", "(q)", 4},
    {"CR LF becomes LF", "(a\r\nb)", "(a\\nb)", 6},
    {"lone CR becomes LF", "(a\rb)", "(a\\nb)", 5},
    {"line continuation", "(a\\\r\nb)", "(ab)", 7},
    {"escaped backslash before parenthesis", "(a\\\\)", "(a\\\\)", 5},
    {"unbalanced literal", "(abc", "null", 0},
    {"parenthesis as last byte", "(", "null", 0},
    {"hex with blanks", "<48 65 6c>", "<48656C>", 10},
    {"odd hex digit", "<4>", "<40>", 3},
    {"hex drops other bytes", "<4G1>", "<41>", 5},
    {"unterminated hex", "<414", "<41>", 4},
    {"short double bracket is hex", "<<>", "<>", 3},
    // Names
    {"name escape", "/A#42C", "/ABC", 6},
    {"short escape stays", "/A#4", "/A#234", 4},
    {"name ends at a delimiter", "/a}b", "/a", 2},
    {"empty name", "/", "/", 1},
    {"escaped blank", "/a#20b", "/a#20b", 6},
    // Skipping
    {"leading blanks and comment", "  % note\r\n 42", "42", 13},
    {"only a comment", "%comment", "null", 0},
    {"empty text", "", "null", 0},
    {"only blanks", "   ", "null", 0},
    {"closing bracket", "]", "null", 0},
    {"brace", "{1}", "null", 0},
    {"NUL counts as blank",
     "\0"
     "7"sv,
     "7", 2},
};

// Each row gets a fresh structure, so objects from earlier rows can affect neither the output nor
// the count.
TEST(ParserTest, ParsesOneObject)
{
    for (const ParseCase& c : kParseCases) {
        TPDFStructure s;
        // Seeded with 99, which no row expects, so a row passes only if the parser really writes
        // the count, including the rows that expect 0.
        size_t consumed = 99;
        TPDFObject* object = s.ParseObjectCounted(c.input, consumed);
        // Rows that find nothing still expect the text null, so the parser must return a null
        // object rather than nullptr. ASSERT ends the whole test here because the next lines
        // dereference the pointer.
        ASSERT_NE(object, nullptr) << c.label;
        EXPECT_EQ(object->SerializeText(), c.written) << c.label;
        EXPECT_EQ(consumed, c.consumed) << c.label;
    }
}

// Checks that writing is a fixed point after one pass: parsing the writer's output and writing it
// again must give identical text. Comparing the first output with the second, rather than with the
// input, leaves the writer free to normalize spacing, hex case and escapes.
TEST(ParserTest, WrittenTextReadsBackTheSame)
{
    // Whatever the writer produces from parsed objects must parse to the same objects.
    const std::string_view texts[] = {
        "<< /Type /Page /MediaBox [0 0 612 792] /Contents [3 0 R 4 0 R] /Rotate 90 >>",
        "[ [ [ ] ] << /A << /B [ 1 (two) <03> /four ] >> >> ]",
        "(\x00\x01\x7F\x80\xFF \\n\\r\\t\\b\\f \\( \\) \\\\ )"sv,
        "<000102FEFF>",
        "/Name#00With#20Odd#2FBytes#FF",
        "[ -0.5 1.2346 100 -7 0 9223372036854775807 ]",
        "[ true false null 1 0 R ]",
    };
    for (const std::string_view text : texts) {
        TPDFStructure s;
        // Both parses use the same structure, and the result is dereferenced without a check,
        // relying on ParseObject returning an object as ResultIsNeverNullAndStaysRegistered
        // requires.
        const std::string once = s.ParseObject(text)->SerializeText();
        const std::string twice = s.ParseObject(once)->SerializeText();
        EXPECT_EQ(once, twice) << text;
    }
}

// A number read from a file is written back with every decimal it had; only numbers made by
// code are rounded to the structure's decimals.
TEST(ParserTest, ReadNumbersKeepTheirDecimals)
{
    struct Case
    {
        std::string_view Text;
        std::string_view Written;
    };
    // A trailing run of zeros is dropped, so 612.0000 writes as 612. A value below the ninth
    // decimal writes as 0, and the last row is cut after its ninth decimal, so read numbers keep
    // their decimals only up to nine.
    const Case cases[] = {
        {"0.01204", "0.01204"},
        {"-0.000123", "-0.000123"},
        {"1.23456", "1.23456"},
        {"612.0000", "612"},
        {".5", "0.5"},
        {"12", "12"},
        {"0.000000000000000000000001", "0"},
        {"0.1234567891234", "0.123456789"},
    };
    for (const Case& c : cases) {
        TPDFStructure s;
        EXPECT_EQ(s.ParseObject(c.Text)->SerializeText(), c.Written) << c.Text;
    }
}

// Builds a string holding each byte value 0 to 255 once. Writing it as a literal string, as a hex
// string and as a name, then parsing the text back, must give the same bytes, and strings must
// keep their literal or hex form.
TEST(ParserTest, EveryByteSurvivesStringsAndNames)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    TPDFStructure s;
    // One structure serves both forms. AsKind yields nullptr when the parsed object is not a
    // string, which the assertion turns into a failure before Value is read.
    for (const bool hex : {false, true}) {
        const std::string text = s.NewString(all, hex)->SerializeText();
        const auto* back = AsKind<TPDFString>(s.ParseObject(text));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->Value, all) << "hex " << hex;
        EXPECT_EQ(back->Hex, hex);
    }
    // A name only reads back whole if the writer escapes every byte the parser would stop at or
    // change, such as blanks, delimiters and '#', which the name rows of kParseCases show being
    // handled.
    const std::string name = s.NewName(all)->SerializeText();
    const auto* back = AsKind<TPDFName>(s.ParseObject(name));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Value, all);
}

// Compares the parsed value, not its text, within the few units in the last place that
// EXPECT_DOUBLE_EQ allows. For example, 1.1234567891 loses its tenth decimal and reads
// 1.123456789, 2147483648 needs more than 32 bits, and '-0.' reads as zero.
TEST(ParserTest, NumbersReadExactlyWhatTheyWrite)
{
    struct Case
    {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"-.5", -0.5},
        {"1.1234567891", 1.123456789},
        {"0.000000001", 1e-9},
        {"-12.000000009", -12.000000009},
        {"99999999", 99999999},
        {"-99999999", -99999999},
        {"2147483648", 2147483648.0},
        {"-0.", 0},
    };
    for (const Case& c : cases) {
        TPDFStructure s;
        const auto* number = AsKind<TPDFNumeric>(s.ParseObject(c.text));
        ASSERT_NE(number, nullptr) << c.text;
        EXPECT_DOUBLE_EQ(number->Value, c.value) << c.text;
    }
}

// Checks the object kinds behind parsed text. '1 0 R' and '2 5 R' each become one TPDFIndRef, so
// the array holds three items rather than seven, and Hex records which string form was read.
TEST(ParserTest, ReferencesAndNamesAreTyped)
{
    TPDFStructure s;
    auto* array = AsKind<TPDFArray>(s.ParseObject("[1 0 R 2 5 R /N]"));
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->Count(), 3);
    const auto* ref = AsKind<TPDFIndRef>(array->Item(1));
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->RefNumber, 2);
    EXPECT_EQ(ref->RefGeneration, 5);
    const auto* name = AsKind<TPDFName>(array->Item(2));
    ASSERT_NE(name, nullptr);
    // Names that come out of the parser are expected with Shared false.
    EXPECT_FALSE(name->Shared);
    EXPECT_EQ(AsKind<TPDFString>(s.ParseObject("<41>"))->Hex, true);
    EXPECT_EQ(AsKind<TPDFString>(s.ParseObject("(A)"))->Hex, false);
}

// Builds depth opening brackets followed by as many closing ones, then walks Item(0) down through
// the nested arrays. The level count must equal the depth up to kMaxNestingDepth and never go past
// it, even at 100000.
TEST(ParserTest, NestingBeyondTheLimitEndsTheContainers)
{
    // Far deeper than the limit: must neither overflow the stack nor lose the outer levels.
    for (const int depth : {kMaxNestingDepth, kMaxNestingDepth + 1, 100000}) {
        TPDFStructure s;
        const std::string text = std::string(size_t(depth), '[') + std::string(size_t(depth), ']');
        TPDFObject* object = s.ParseObject(text);
        int levels = 0;
        // The walk ends as soon as Item(0) gives something AsKind does not take as an array, which
        // includes the innermost empty array's missing first item.
        while (auto* array = AsKind<TPDFArray>(object)) {
            ++levels;
            object = array->Item(0);
        }
        EXPECT_EQ(levels, std::min(depth, kMaxNestingDepth)) << depth;
    }
    // 100000 unclosed dictionary openers, each with a key: the parse must finish and still hand
    // back a dictionary at the top.
    TPDFStructure s;
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "<</A ";
    size_t consumed = 0;
    EXPECT_TRUE(s.ParseObjectCounted(text, consumed)->IsDictionary());
}

// Keys K0 to K99 hold values equal to their index, then K5, K70 and K99 repeat. The count stays
// 100, each repeated key keeps the index of its first appearance, and it takes the value of its
// last one.
TEST(ParserTest, LargeDictionariesKeepFirstPositionForRepeatedKeys)
{
    std::string text = "<<";
    for (int i = 0; i < 100; ++i)
        text += " /K" + std::to_string(i) + " " + std::to_string(i);
    text += " /K5 500 /K70 700 /K99 990 >>";
    TPDFStructure s;
    auto* d = AsKind<TPDFDictionary>(s.ParseObject(text));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->EntryCount(), 100);
    EXPECT_EQ(d->IndexOf("K5"), 5);
    EXPECT_EQ(d->GetInteger("K5", 0), 500);
    EXPECT_EQ(d->IndexOf("K70"), 70);
    EXPECT_EQ(d->GetInteger("K70", 0), 700);
    EXPECT_EQ(d->GetInteger("K99", 0), 990);
    // K98 is not repeated and still reads 98, showing that the repeats did not shift or overwrite
    // other entries.
    EXPECT_EQ(d->GetInteger("K98", 0), 98);
}

// UnescapeContentLiteral is static and decodes a content-stream literal token. Unlike ParseObject,
// it keeps CR LF and a lone CR as they are, while still decoding escapes and backslash line
// continuations. It drops the first and last byte without looking at them, so '(' and the empty
// token give nothing.
TEST(ParserTest, ContentLiteralKeepsLineEnds)
{
    struct Case
    {
        std::string_view token;
        std::string_view bytes;
    };
    const Case cases[] = {
        {"(a\r\nb)", "a\r\nb"},
        {"(a\rb)", "a\rb"},
        {"(\\n\\r\\t\\b\\f)", "\n\r\t\b\f"},
        {"(\\101\\0601)", "A01"},
        {"(a\\\nb)", "ab"},
        {"(a\\)", "a"},
        {"[x]", "x"}, // the outer bytes are not looked at
        {"(", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TPDFStructure::UnescapeContentLiteral(c.token), c.bytes) << c.token;
}

// DecodeHexToken is static. Once the brackets are removed, blanks and bytes such as '-' are
// dropped, but G and Z are kept, so any pair holding one decodes as zero. A lone final digit is
// padded with 0, so <486> gives two bytes. A token missing either bracket decodes to nothing.
TEST(ParserTest, ContentHexToken)
{
    struct Case
    {
        std::string_view token;
        std::string_view bytes;
    };
    const Case cases[] = {
        {"<48656c6c6f>", "Hello"},
        {"<48 65\n6C>", "Hel"},
        {"<4>", "\x40"},
        {"<486>", "\x48\x60"},
        {"<4G41>", "\0A"sv}, // G is kept, so the pair 4G is not hexadecimal
        {"<GZ>", "\0"sv},
        {"<4-8>", "\x48"}, // other bytes are dropped
        {"<>", ""},
        {"<48", ""},
        {"48>", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TPDFStructure::DecodeHexToken(c.token), c.bytes) << c.token;
}

// Text with no object at its start, such as a lone ')', still yields a null object. That object
// belongs to the structure and counts as its only object, which is what lets the other tests
// dereference ParseObject results directly.
TEST(ParserTest, ResultIsNeverNullAndStaysRegistered)
{
    TPDFStructure s;
    TPDFObject* nothing = s.ParseObject(")");
    ASSERT_NE(nothing, nullptr);
    EXPECT_TRUE(nothing->IsNull());
    EXPECT_EQ(nothing->Owner(), &s);
    EXPECT_EQ(s.ObjectCount(), 1);
}

} // namespace
} // namespace lumora
