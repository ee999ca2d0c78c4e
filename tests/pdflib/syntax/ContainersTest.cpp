#include "LumoraError.h"
#include "LumoraExtra.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lumora {
namespace {

using namespace std::string_literals;

// The string list collates in the user's locale, read once from the environment; pin it so
// these expectations do not depend on the machine running them.
[[maybe_unused]] const bool kLocalePinned = setenv("LC_ALL", "C.UTF-8", 1) == 0;

void* Tag(intptr_t n)
{
    return reinterpret_cast<void*>(n);
}

std::vector<std::string> Items(const TLumoraStringList& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.Strings(i));
    return out;
}

bool IsOrdered(const TLumoraStringList& list)
{
    for (int i = 1; i < list.Count(); ++i) {
        if (list.Compare(list.Strings(i - 1), list.Strings(i)) > 0)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// TLumoraStringList

TEST(StringListText, SetTextCutsLines)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {"LF", "ab\nc", {"ab", "c"}},
        {"single byte", "5", {"5"}},
        {"control byte", "\x05", {"\x05"}},
        {"CR LF CR LF", "\r\n\r\n", {"", ""}},
        {"empty text", "", {""}},
        {"CR", "a\rb", {"a", "b"}},
        {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
        {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
        {"zero byte", "a\0b"s, {"a", "b"}},
        {"trailing terminator", "a\n", {"a"}},
        {"lone LF", "\n", {""}},
        {"trailing CR LF", "a\r\n", {"a"}},
        {"trailing CR", "a\r", {"a"}},
    };
    for (const Case& c : cases) {
        TLumoraStringList list;
        list.Add("stale");
        list.SetText(c.text);
        EXPECT_EQ(Items(list), c.items) << c.name;
    }
}

TEST(StringListText, GetTextEndsEveryItemWithCRLF)
{
    TLumoraStringList list;
    EXPECT_EQ(list.GetText(), "");
    list.Add("ab");
    list.Add("");
    list.Add("c");
    EXPECT_EQ(list.GetText(), "ab\r\n\r\nc\r\n");
    TLumoraStringList copy;
    copy.SetText(list.GetText());
    EXPECT_EQ(Items(copy), Items(list));
}

TEST(StringListText, SetTextOnSortedListSortsAndDropsDuplicates)
{
    TLumoraStringList list;
    list.SetSorted(true);
    list.SetText("b\nA\na\nc");
    EXPECT_EQ(Items(list), (std::vector<std::string>{"A", "b", "c"}));
}

TEST(StringListSorted, DuplicateModes)
{
    struct Case
    {
        TLumoraDuplicates mode;
        bool caseSensitive;
        int count;
    };
    // "B" equals "b" unless the list is case-sensitive.
    const Case cases[] = {
        {TLumoraDuplicates::Ignore, false, 3},
        {TLumoraDuplicates::Accept, false, 4},
        {TLumoraDuplicates::Error, false, 4},
        {TLumoraDuplicates::Ignore, true, 4},
    };
    for (const Case& c : cases) {
        TLumoraStringList plain;
        TLumoraCaseSensitiveStringList sensitive;
        TLumoraStringList& list = c.caseSensitive ? sensitive : plain;
        list.SetSorted(true);
        list.SetDuplicates(c.mode);
        list.AddObject("b", Tag(1));
        list.AddObject("a", Tag(2));
        list.AddObject("c", Tag(3));
        const int index = list.AddObject("B", Tag(4));
        EXPECT_EQ(list.Count(), c.count) << int(c.mode) << c.caseSensitive;
        EXPECT_TRUE(IsOrdered(list));
        if (c.count == 3) {
            // The existing item stays, with its object, and its position is returned.
            EXPECT_EQ(index, 1);
            EXPECT_EQ(list.Strings(1), "b");
            EXPECT_EQ(list.Objects(1), Tag(1));
        } else {
            EXPECT_EQ(list.Objects(index), Tag(4));
        }
    }
}

TEST(StringListSorted, AcceptInsertsBeforeTheFirstEqualItem)
{
    TLumoraStringList list;
    list.SetSorted(true);
    list.SetDuplicates(TLumoraDuplicates::Accept);
    list.Add("a");
    list.Add("z");
    for (intptr_t n = 1; n <= 5; ++n)
        EXPECT_EQ(list.AddObject("m", Tag(n)), 1);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(list.Objects(i), Tag(6 - i));
    EXPECT_EQ(list.IndexOf("M"), 1);
}

TEST(StringListSorted, FindsEveryItemAndNothingElse)
{
    TLumoraStringList list;
    list.SetSorted(true);
    for (int i = 0; i < 200; i += 2)
        list.Add(std::to_string(1000 + i));
    ASSERT_EQ(list.Count(), 100);
    for (int i = 0; i < 200; ++i) {
        const int expected = i % 2 == 0 ? i / 2 : -1;
        EXPECT_EQ(list.IndexOf(std::to_string(1000 + i)), expected) << i;
    }
    EXPECT_EQ(list.IndexOf(""), -1);
    EXPECT_EQ(list.IndexOf("0999"), -1);
}

// Zero bytes end C strings; keys that differ only after one must still differ.
TEST(StringListSorted, KeysWithZeroBytesStayDistinct)
{
    TLumoraCaseSensitiveStringList list;
    list.SetSorted(true);
    for (const std::string& key : {"a\0c"s, "a\0b"s, "a"s, "a\0"s, "a\0b"s})
        list.Add(key);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "a\0"s, "a\0b"s, "a\0c"s}));
    EXPECT_EQ(list.IndexOf("a\0c"s), 3);
}

TEST(StringListSorted, CaseSensitivity)
{
    struct Case
    {
        std::string a;
        std::string b;
        bool equalIgnoringCase;
    };
    const Case cases[] = {
        {"ABC", "abc", true},
        {"Helvetica-Bold", "helvetica-bold", true},
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", true}, // accented capitals fold too
        {"a-b", "ab", false},
        {"abc", "abd", false},
        {"\xFF", "\xFE", false}, // not UTF-8: the bytes still decide
        {"A\xFF", "a\xFF", true},
    };
    TLumoraStringList insensitive;
    TLumoraCaseSensitiveStringList sensitive;
    for (const Case& c : cases) {
        EXPECT_EQ(insensitive.Compare(c.a, c.b) == 0, c.equalIgnoringCase) << c.a << " " << c.b;
        EXPECT_EQ(sensitive.Compare(c.a, c.b) == 0, c.a == c.b) << c.a << " " << c.b;
        // Antisymmetry keeps the binary search and the sort consistent.
        EXPECT_EQ(insensitive.Compare(c.a, c.b), -insensitive.Compare(c.b, c.a));
        EXPECT_EQ(sensitive.Compare(c.a, c.b), -sensitive.Compare(c.b, c.a));
    }
}

TEST(StringListSorted, TenDigitKeysSortNumerically)
{
    // The cross-reference reader sorts file offsets as zero-padded keys.
    std::mt19937 random(7);
    std::vector<uint32_t> offsets;
    TLumoraStringList list;
    for (int i = 0; i < 3000; ++i) {
        const uint32_t offset = random() % 4000000000u;
        offsets.push_back(offset);
        char key[16];
        std::snprintf(key, sizeof key, "%010u", offset);
        list.AddObject(key, Tag(offset));
    }
    list.Sort();
    std::sort(offsets.begin(), offsets.end());
    ASSERT_EQ(list.Count(), 3000);
    for (int i = 0; i < list.Count(); ++i) {
        ASSERT_EQ(reinterpret_cast<intptr_t>(list.Objects(i)), intptr_t(offsets[size_t(i)]));
        ASSERT_EQ(std::stoul(list.Strings(i)), offsets[size_t(i)]);
    }
}

TEST(StringListSort, OrdersEveryShapeOfInput)
{
    struct Case
    {
        const char* name;
        std::vector<int> keys;
    };
    std::vector<int> ascending(500);
    for (int i = 0; i < 500; ++i)
        ascending[size_t(i)] = i;
    std::vector<int> descending(ascending.rbegin(), ascending.rend());
    std::vector<int> organ(ascending.begin(), ascending.begin() + 250);
    organ.insert(organ.end(), descending.begin() + 250, descending.end());
    std::vector<int> sawtooth;
    for (int i = 0; i < 500; ++i)
        sawtooth.push_back(i % 7);
    std::vector<int> shuffled = ascending;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(1));
    const Case cases[] = {
        {"empty", {}},
        {"one", {4}},
        {"two", {2, 1}},
        {"all equal", std::vector<int>(300, 5)},
        {"ascending", ascending},
        {"descending", descending},
        {"organ pipe", organ},
        {"few distinct", sawtooth},
        {"shuffled", shuffled},
    };
    for (const Case& c : cases) {
        TLumoraStringList list;
        for (const int key : c.keys)
            list.AddObject("k" + std::to_string(1000 + key), Tag(key));
        list.Sort();
        ASSERT_EQ(list.Count(), int(c.keys.size())) << c.name;
        EXPECT_TRUE(IsOrdered(list)) << c.name;
        // Objects travel with their strings.
        std::vector<int> seen;
        for (int i = 0; i < list.Count(); ++i) {
            const auto key = static_cast<int>(reinterpret_cast<intptr_t>(list.Objects(i)));
            EXPECT_EQ(list.Strings(i), "k" + std::to_string(1000 + key)) << c.name;
            seen.push_back(key);
        }
        std::vector<int> expected = c.keys;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(seen, expected) << c.name;
    }
}

// The sort and the binary search must agree on every pair, whatever path a comparison takes
// (ASCII, folded wide characters, zero bytes, bytes that are not UTF-8).
TEST(StringListSort, SearchFindsEverySortedItem)
{
    const std::string alphabet[] = {
        "a",        "A",        "b",        "Z",   "0",    "-",    " ",
        "\xC3\xA9", "\xC3\x89", "\xC3\x9F", "\0"s, "\xFF", "\xC3", "\xE2\x82\xAC",
        "i",        "I"};
    std::mt19937 random(5);
    for (const bool caseSensitive : {false, true}) {
        TLumoraStringList plain;
        TLumoraCaseSensitiveStringList sensitive;
        TLumoraStringList& list = caseSensitive ? sensitive : plain;
        for (int i = 0; i < 400; ++i) {
            std::string text;
            for (unsigned k = random() % 5; k > 0; --k)
                text += alphabet[random() % std::size(alphabet)];
            list.Add(text);
        }
        list.SetSorted(true);
        EXPECT_TRUE(IsOrdered(list)) << caseSensitive;
        for (int i = 0; i < list.Count(); ++i) {
            const int found = list.IndexOf(list.Strings(i));
            ASSERT_GE(found, 0) << caseSensitive << " " << list.Strings(i);
            EXPECT_EQ(list.Compare(list.Strings(found), list.Strings(i)), 0);
        }
    }
}

TEST(StringListSort, SetSortedSortsFirstAndAddKeepsOrder)
{
    TLumoraStringList list;
    for (const char* s : {"delta", "alpha", "charlie"})
        list.Add(s);
    EXPECT_EQ(list.IndexOf("ALPHA"), 1); // linear search ignores case too
    list.SetSorted(true);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"alpha", "charlie", "delta"}));
    EXPECT_EQ(list.Add("bravo"), 1);
    EXPECT_EQ(list.Add("echo"), 4);
    EXPECT_TRUE(IsOrdered(list));
    list.SetSorted(false);
    EXPECT_EQ(list.Add("0"), 5); // unsorted again: appends
}

TEST(StringList, NameValuePairs)
{
    TLumoraStringList list;
    list.SetText("Title=Doc\nAuthor=Me=You\nPlain\n=empty\nauthor=second\nKey=");
    struct Case
    {
        std::string name;
        int index;
        std::string value;
    };
    const Case cases[] = {
        {"Title", 0, "Doc"}, {"Author", 1, "Me=You"}, {"AUTHOR", 1, "Me=You"}, {"Plain", -1, ""},
        {"", 3, "empty"},    {"Key", 5, ""},          {"Missing", -1, ""},     {"Tit", -1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(list.IndexOfName(c.name), c.index) << c.name;
        EXPECT_EQ(list.ValueOf(c.name), c.value) << c.name;
    }
    TLumoraCaseSensitiveStringList sensitive;
    sensitive.SetText("Author=a\nauthor=b");
    EXPECT_EQ(sensitive.ValueOf("author"), "b");
}

TEST(StringList, ReadsOutsideTheListAreHarmless)
{
    TLumoraStringList list;
    list.AddObject("a", Tag(1));
    for (const int index : {-1, 1, INT_MAX, INT_MIN}) {
        EXPECT_EQ(list.Strings(index), "");
        EXPECT_EQ(list.Objects(index), nullptr);
        list.SetString(index, "x");
        list.SetObject(index, Tag(9));
    }
    EXPECT_EQ(Items(list), std::vector<std::string>{"a"});
    EXPECT_EQ(list.Objects(0), Tag(1));
    EXPECT_EQ(list.IndexOfObject(Tag(9)), -1);
    EXPECT_EQ(list.IndexOf("b"), -1);
}

TEST(StringList, WritesOutsideTheListThrow)
{
    TLumoraStringList list;
    list.Add("a");
    EXPECT_THROW(list.Insert(-1, "x"), ELumoraError);
    EXPECT_THROW(list.Insert(2, "x"), ELumoraError);
    EXPECT_THROW(list.Delete(1), ELumoraError);
    EXPECT_THROW(list.Delete(-1), ELumoraError);
    EXPECT_THROW(list.Exchange(0, 1), ELumoraError);
    EXPECT_EQ(Items(list), std::vector<std::string>{"a"});
}

TEST(StringList, EditingOperations)
{
    TLumoraStringList list;
    EXPECT_EQ(list.Add("b"), 0);
    EXPECT_EQ(list.Add("a"), 1); // unsorted: appends
    EXPECT_EQ(list.Add("a"), 2); // unsorted lists keep duplicates
    list.Insert(3, "end", Tag(3));
    list.Insert(0, "start", Tag(7));
    EXPECT_EQ(Items(list), (std::vector<std::string>{"start", "b", "a", "a", "end"}));
    list.Exchange(0, 4);
    EXPECT_EQ(list.Objects(0), Tag(3));
    EXPECT_EQ(list.IndexOfObject(Tag(7)), 4);
    list.Delete(1);
    list.SetString(0, "first");
    EXPECT_EQ(Items(list), (std::vector<std::string>{"first", "a", "a", "start"}));
    EXPECT_EQ(list.IndexOfObject(nullptr), 1);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 0);
}

TEST(StringList, CapacityGrowsInSteps)
{
    TLumoraStringList list;
    std::vector<int> capacities;
    for (int i = 0; i < 120; ++i) {
        list.Add("x");
        if (capacities.empty() || capacities.back() != list.Capacity())
            capacities.push_back(list.Capacity());
    }
    // +4 up to 8, +16 up to 64, then a quarter.
    EXPECT_EQ(capacities, (std::vector<int>{4, 8, 12, 28, 44, 60, 76, 95, 118, 147}));
}

// ---------------------------------------------------------------------------------------------
// Integer lists

TEST(IntegerList, AddGetSort)
{
    TLumoraIntegerList list;
    for (const int32_t v : {5, INT32_MIN, -3, INT32_MAX, 0, 5})
        list.Add(v);
    EXPECT_EQ(list.Get(1), INT32_MIN);
    EXPECT_EQ(list.Get(-1), 0);
    EXPECT_EQ(list.Get(6), 0);
    list.Sort();
    std::vector<int32_t> got;
    for (int i = 0; i < list.Count(); ++i)
        got.push_back(list.Get(i));
    EXPECT_EQ(got, (std::vector<int32_t>{INT32_MIN, -3, 0, 5, 5, INT32_MAX}));
}

TEST(SortedNumberList, NextGreater)
{
    struct Case
    {
        std::vector<int32_t> values;
        int32_t query;
        int32_t expected;
    };
    const Case cases[] = {
        {{5, 10, 20}, 10, 20},
        {{5, 10}, 10, 10}, // none greater: the largest
        {{}, 7, 0},
        {{5, 10, 20}, 4, 5},
        {{5, 10, 20}, INT32_MIN, 5},
        {{20, 5, 10}, 5, 10}, // added out of order
        {{5, 5, 10, 10}, 5, 10},
        {{7}, 7, 7},
        {{7}, 100, 7},
        {{INT32_MIN, INT32_MAX}, 0, INT32_MAX},
        {{INT32_MIN, INT32_MAX}, INT32_MAX, INT32_MAX},
    };
    for (const Case& c : cases) {
        TSortedNumberList list;
        for (const int32_t v : c.values)
            list.Add(v);
        EXPECT_EQ(list.NextGreater(c.query), c.expected) << c.query;
    }
}

TEST(SortedNumberList, AddAfterQuery)
{
    TSortedNumberList list;
    list.Add(100);
    list.Sort();
    EXPECT_EQ(list.NextGreater(50), 100);
    list.Add(60);
    EXPECT_EQ(list.NextGreater(50), 60);
}

TEST(SortedUniqueIntegerList, TestAndMark)
{
    const uint32_t numbers[] = {0, 1, 65535, 65536, 70000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    TLmrSortedUniqueIntegerList set;
    for (const uint32_t n : numbers) {
        EXPECT_FALSE(set.Contains(n)) << n;
        EXPECT_TRUE(set.TestAndMark(n)) << n;
        EXPECT_FALSE(set.TestAndMark(n)) << n;
        EXPECT_TRUE(set.Contains(n)) << n;
    }
    for (const uint32_t n : {2u, 65534u, 65537u, 69999u, 70001u, 0xFFFFFFFEu})
        EXPECT_FALSE(set.Contains(n)) << n;
    set.Clear();
    for (const uint32_t n : numbers)
        EXPECT_FALSE(set.Contains(n)) << n;
    EXPECT_TRUE(set.TestAndMark(70000));
}

// ---------------------------------------------------------------------------------------------
// TLumoraWideFileStream

class WideFileStreamTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/lumora-stream-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::u16string Path(const std::u16string& name) const
    {
        return Utf8ToText(m_dir) + u"/" + name;
    }
    std::string NativePath(const std::u16string& name) const { return TextToUtf8(Path(name)); }
    void WriteFile(const std::u16string& name, const std::string& bytes) const
    {
        TLumoraWideFileStream stream(Path(name), TLumoraWideFileStream::kFileCreate);
        ASSERT_EQ(stream.Write(bytes.data(), bytes.size()), bytes.size());
    }

    std::string m_dir;
};

TEST_F(WideFileStreamTest, CreateWriteSeekRead)
{
    TLumoraWideFileStream stream(Path(u"a.bin"), TLumoraWideFileStream::kFileCreate);
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.Write("hello world", 11), 11u);
    EXPECT_EQ(stream.Size(), 11);
    EXPECT_EQ(stream.Position(), 11);
    char buffer[16] = {};
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0u); // at the end
    EXPECT_EQ(stream.Seek(6, TLumoraSeekOrigin::Begin), 6);
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 5u);
    EXPECT_EQ(std::string(buffer, 5), "world");
    EXPECT_EQ(stream.Seek(-5, TLumoraSeekOrigin::End), 6);
    EXPECT_EQ(stream.Seek(-2, TLumoraSeekOrigin::Current), 4);
    EXPECT_EQ(stream.Read(buffer, 2), 2u);
    EXPECT_EQ(std::string(buffer, 2), "o ");
    EXPECT_EQ(stream.Seek(-100, TLumoraSeekOrigin::Current), -1);
    EXPECT_EQ(stream.Position(), 6);
}

TEST_F(WideFileStreamTest, CreateReplacesAnExistingFile)
{
    WriteFile(u"a.bin", "a long first content");
    WriteFile(u"a.bin", "short");
    TLumoraWideFileStream stream(Path(u"a.bin"), TLumoraWideFileStream::kFileOpenRead);
    EXPECT_EQ(stream.Size(), 5);
}

TEST_F(WideFileStreamTest, AccessFollowsTheMode)
{
    WriteFile(u"a.bin", "abcdef");
    char buffer[8] = {};
    {
        TLumoraWideFileStream reader(Path(u"a.bin"),
                                     TLumoraWideFileStream::kFileOpenRead |
                                         TLumoraWideFileStream::kFileShareDenyWrite);
        EXPECT_EQ(reader.Write("x", 1), 0u); // a failed write counts 0 bytes
        EXPECT_EQ(reader.Read(buffer, 8), 6u);
    }
    {
        TLumoraWideFileStream writer(Path(u"a.bin"), TLumoraWideFileStream::kFileOpenWrite);
        EXPECT_EQ(writer.Read(buffer, 8), 0u); // a failed read counts 0 bytes
        EXPECT_EQ(writer.Write("XY", 2), 2u);
    }
    {
        TLumoraWideFileStream both(Path(u"a.bin"), TLumoraWideFileStream::kFileOpenReadWrite |
                                                       TLumoraWideFileStream::kFileShareDenyNone);
        EXPECT_EQ(both.Read(buffer, 8), 6u);
        EXPECT_EQ(std::string(buffer, 6), "XYcdef"); // opening does not truncate
        EXPECT_EQ(both.Write("!", 1), 1u);
        EXPECT_EQ(both.Size(), 7);
    }
}

TEST_F(WideFileStreamTest, ModesAndFailures)
{
    WriteFile(u"a.bin", "abc");
    struct Case
    {
        const char* name;
        std::u16string file;
        uint32_t mode;
        bool opens;
    };
    const Case cases[] = {
        {"read", u"a.bin", 0x00, true},
        {"read exclusive", u"a.bin", 0x10, true},
        {"read-write deny none", u"a.bin", 0x42, true},
        {"unused bits 2-3", u"a.bin", 0x4E, true},
        {"access 3", u"a.bin", 0x03, false},
        {"access 3 shared", u"a.bin", 0x43, false},
        {"above 79", u"a.bin", 80, false},
        {"sharing 5", u"a.bin", 0x50, false},
        {"high create-like mode", u"a.bin", 0xFF00, false},
        {"missing file", u"missing.bin", 0x00, false},
        {"missing file for writing", u"missing.bin", 0x02, false},
        {"directory", u"", 0x00, false},
        {"directory for writing", u"", 0x02, false},
        {"create in missing directory", u"no/such.bin", 0xFFFF, false},
    };
    for (const Case& c : cases) {
        if (c.opens) {
            EXPECT_NO_THROW(TLumoraWideFileStream(Path(c.file), c.mode)) << c.name;
            continue;
        }
        try {
            TLumoraWideFileStream stream(Path(c.file), c.mode);
            ADD_FAILURE() << c.name << " opened";
        } catch (const ELumoraError& e) {
            EXPECT_STREQ(e.what(), "Error") << c.name;
        }
    }
    EXPECT_THROW(TLumoraWideFileStream(u"", 0), ELumoraError);
    EXPECT_FALSE(std::filesystem::exists(NativePath(u"missing.bin")));
}

TEST_F(WideFileStreamTest, PathsAreUnicode)
{
    const std::u16string name = u"Za\u017C\u00F3\u0142\u0107 \u20AC \U0001F600.pdf";
    WriteFile(name, "data");
    // The file system sees the UTF-8 spelling of the name.
    EXPECT_TRUE(std::filesystem::exists(m_dir + "/Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 \xE2\x82\xAC "
                                                "\xF0\x9F\x98\x80.pdf"));
    TLumoraWideFileStream stream(Path(name), TLumoraWideFileStream::kFileOpenRead);
    EXPECT_EQ(stream.Size(), 4);
}

TEST_F(WideFileStreamTest, ZeroUnitInPathDoesNotOpenAPrefix)
{
    WriteFile(u"a", "abc");
    EXPECT_THROW(TLumoraWideFileStream(Path(u"a\0b"s), TLumoraWideFileStream::kFileOpenRead),
                 ELumoraError);
    EXPECT_THROW(TLumoraWideFileStream(Path(u"a\0b"s), TLumoraWideFileStream::kFileCreate),
                 ELumoraError);
    TLumoraWideFileStream stream(Path(u"a"), TLumoraWideFileStream::kFileOpenRead);
    EXPECT_EQ(stream.Size(), 3); // not truncated by the refused create
}

TEST_F(WideFileStreamTest, ClosesItsDescriptor)
{
    WriteFile(u"a.bin", "abc");
    int fd = -1;
    {
        TLumoraWideFileStream stream(Path(u"a.bin"), TLumoraWideFileStream::kFileOpenRead);
        fd = stream.Handle();
        ASSERT_GE(fd, 0);
        EXPECT_NE(fcntl(fd, F_GETFD), -1);
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    }
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

} // namespace
} // namespace lumora
