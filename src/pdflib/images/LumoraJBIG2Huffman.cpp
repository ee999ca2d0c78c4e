#include "LumoraJBIG2Huffman.h"

#include "LumoraJBIG2StreamReader.h"

#include <algorithm>

namespace lumora {

namespace {

using K = THuffmanLineKind;

struct TRow
{
    int64_t Low;
    int PrefixLength;
    int RangeLength;
    K Kind;
};

// T.88 Annex B, Tables B.1 to B.15, lines in the order of the standard (range lines, then the
// lower range line, the upper range line and the OOB line); prefixes follow from B.3.
const std::vector<TRow> kB1 = {
    {0, 1, 4, K::Normal}, {16, 2, 8, K::Normal}, {272, 3, 16, K::Normal}, {65808, 3, 32, K::Upper}};
const std::vector<TRow> kB2 = {{0, 1, 0, K::Normal}, {1, 2, 0, K::Normal},  {2, 3, 0, K::Normal},
                               {3, 4, 3, K::Normal}, {11, 5, 6, K::Normal}, {75, 6, 32, K::Upper},
                               {0, 6, 0, K::Oob}};
const std::vector<TRow> kB3 = {
    {-256, 8, 8, K::Normal}, {0, 1, 0, K::Normal},  {1, 2, 0, K::Normal},
    {2, 3, 0, K::Normal},    {3, 4, 3, K::Normal},  {11, 5, 6, K::Normal},
    {-257, 8, 32, K::Lower}, {75, 7, 32, K::Upper}, {0, 6, 0, K::Oob}};
const std::vector<TRow> kB4 = {{1, 1, 0, K::Normal}, {2, 2, 0, K::Normal},  {3, 3, 0, K::Normal},
                               {4, 4, 3, K::Normal}, {12, 5, 6, K::Normal}, {76, 5, 32, K::Upper}};
const std::vector<TRow> kB5 = {{-255, 7, 8, K::Normal}, {1, 1, 0, K::Normal}, {2, 2, 0, K::Normal},
                               {3, 3, 0, K::Normal},    {4, 4, 3, K::Normal}, {12, 5, 6, K::Normal},
                               {-256, 7, 32, K::Lower}, {76, 6, 32, K::Upper}};
const std::vector<TRow> kB6 = {
    {-2048, 5, 10, K::Normal}, {-1024, 4, 9, K::Normal}, {-512, 4, 8, K::Normal},
    {-256, 4, 7, K::Normal},   {-128, 5, 6, K::Normal},  {-64, 5, 5, K::Normal},
    {-32, 4, 5, K::Normal},    {0, 2, 7, K::Normal},     {128, 3, 7, K::Normal},
    {256, 3, 8, K::Normal},    {512, 4, 9, K::Normal},   {1024, 4, 10, K::Normal},
    {-2049, 6, 32, K::Lower},  {2048, 6, 32, K::Upper}};
const std::vector<TRow> kB7 = {
    {-1024, 4, 9, K::Normal}, {-512, 3, 8, K::Normal},  {-256, 4, 7, K::Normal},
    {-128, 5, 6, K::Normal},  {-64, 5, 5, K::Normal},   {-32, 4, 5, K::Normal},
    {0, 4, 5, K::Normal},     {32, 5, 5, K::Normal},    {64, 5, 6, K::Normal},
    {128, 4, 7, K::Normal},   {256, 3, 8, K::Normal},   {512, 3, 9, K::Normal},
    {1024, 3, 10, K::Normal}, {-1025, 5, 32, K::Lower}, {2048, 5, 32, K::Upper}};
const std::vector<TRow> kB8 = {
    {-15, 8, 3, K::Normal}, {-7, 9, 1, K::Normal},   {-5, 8, 1, K::Normal},
    {-3, 9, 0, K::Normal},  {-2, 7, 0, K::Normal},   {-1, 4, 0, K::Normal},
    {0, 2, 1, K::Normal},   {2, 5, 0, K::Normal},    {3, 6, 0, K::Normal},
    {4, 3, 4, K::Normal},   {20, 6, 1, K::Normal},   {22, 4, 4, K::Normal},
    {38, 4, 5, K::Normal},  {70, 5, 6, K::Normal},   {134, 5, 7, K::Normal},
    {262, 6, 7, K::Normal}, {390, 7, 8, K::Normal},  {646, 6, 10, K::Normal},
    {-16, 9, 32, K::Lower}, {1670, 9, 32, K::Upper}, {0, 2, 0, K::Oob}};
const std::vector<TRow> kB9 = {
    {-31, 8, 4, K::Normal},   {-15, 9, 2, K::Normal}, {-11, 8, 2, K::Normal},
    {-7, 9, 1, K::Normal},    {-5, 7, 1, K::Normal},  {-3, 4, 1, K::Normal},
    {-1, 3, 1, K::Normal},    {1, 3, 1, K::Normal},   {3, 5, 1, K::Normal},
    {5, 6, 1, K::Normal},     {7, 3, 5, K::Normal},   {39, 6, 2, K::Normal},
    {43, 4, 5, K::Normal},    {75, 4, 6, K::Normal},  {139, 5, 7, K::Normal},
    {267, 5, 8, K::Normal},   {523, 6, 8, K::Normal}, {779, 7, 9, K::Normal},
    {1291, 6, 11, K::Normal}, {-32, 9, 32, K::Lower}, {3339, 9, 32, K::Upper},
    {0, 2, 0, K::Oob}};
const std::vector<TRow> kB10 = {
    {-21, 7, 4, K::Normal}, {-5, 8, 0, K::Normal},    {-4, 7, 0, K::Normal},
    {-3, 5, 0, K::Normal},  {-2, 2, 2, K::Normal},    {2, 5, 0, K::Normal},
    {3, 6, 0, K::Normal},   {4, 7, 0, K::Normal},     {5, 8, 0, K::Normal},
    {6, 2, 6, K::Normal},   {70, 5, 5, K::Normal},    {102, 6, 5, K::Normal},
    {134, 6, 6, K::Normal}, {198, 6, 7, K::Normal},   {326, 6, 8, K::Normal},
    {582, 6, 9, K::Normal}, {1094, 6, 10, K::Normal}, {2118, 7, 11, K::Normal},
    {-22, 8, 32, K::Lower}, {4166, 8, 32, K::Upper},  {0, 2, 0, K::Oob}};
const std::vector<TRow> kB11 = {{1, 1, 0, K::Normal},  {2, 2, 1, K::Normal},  {4, 4, 0, K::Normal},
                                {5, 4, 1, K::Normal},  {7, 5, 1, K::Normal},  {9, 5, 2, K::Normal},
                                {13, 6, 2, K::Normal}, {17, 7, 2, K::Normal}, {21, 7, 3, K::Normal},
                                {29, 7, 4, K::Normal}, {45, 7, 5, K::Normal}, {77, 7, 6, K::Normal},
                                {141, 7, 32, K::Upper}};
const std::vector<TRow> kB12 = {{1, 1, 0, K::Normal},  {2, 2, 0, K::Normal},  {3, 3, 1, K::Normal},
                                {5, 5, 0, K::Normal},  {6, 5, 1, K::Normal},  {8, 6, 1, K::Normal},
                                {10, 7, 0, K::Normal}, {11, 7, 1, K::Normal}, {13, 7, 2, K::Normal},
                                {17, 7, 3, K::Normal}, {25, 7, 4, K::Normal}, {41, 8, 5, K::Normal},
                                {73, 8, 32, K::Upper}};
const std::vector<TRow> kB13 = {{1, 1, 0, K::Normal},  {2, 3, 0, K::Normal},  {3, 4, 0, K::Normal},
                                {4, 5, 0, K::Normal},  {5, 4, 1, K::Normal},  {7, 3, 3, K::Normal},
                                {15, 6, 1, K::Normal}, {17, 6, 2, K::Normal}, {21, 6, 3, K::Normal},
                                {29, 6, 4, K::Normal}, {45, 6, 5, K::Normal}, {77, 7, 6, K::Normal},
                                {141, 7, 32, K::Upper}};
const std::vector<TRow> kB14 = {{-2, 3, 0, K::Normal},
                                {-1, 3, 0, K::Normal},
                                {0, 1, 0, K::Normal},
                                {1, 3, 0, K::Normal},
                                {2, 3, 0, K::Normal}};
const std::vector<TRow> kB15 = {
    {-24, 7, 4, K::Normal}, {-8, 6, 2, K::Normal}, {-4, 5, 1, K::Normal}, {-2, 4, 0, K::Normal},
    {-1, 3, 0, K::Normal},  {0, 1, 0, K::Normal},  {1, 3, 0, K::Normal},  {2, 4, 0, K::Normal},
    {3, 5, 1, K::Normal},   {5, 6, 2, K::Normal},  {9, 7, 4, K::Normal},  {-25, 7, 32, K::Lower},
    {25, 7, 32, K::Upper}};

} // namespace

THuffmanTable::THuffmanTable(std::vector<THuffmanLine> lines)
{
    // B.3: lines of prefix length 0 get no code; the rest are ordered by prefix length, keeping
    // their order among equal lengths, and numbered canonically.
    for (const THuffmanLine& line : lines) {
        if (line.PrefixLength > 32)
            throw TJBIG2Error("JBIG2 code table prefix too long");
        if (line.PrefixLength > 0)
            m_lines.push_back(line);
    }
    std::stable_sort(m_lines.begin(), m_lines.end(),
                     [](const auto& a, const auto& b) { return a.PrefixLength < b.PrefixLength; });
    uint32_t code = 0;
    int length = 0;
    bool first = true;
    for (THuffmanLine& line : m_lines) {
        if (first) {
            code = 0;
            first = false;
        } else {
            code = (code + 1) << (line.PrefixLength - length);
        }
        length = line.PrefixLength;
        line.Code = code;
    }
}

std::optional<THuffmanTable> THuffmanTable::Standard(int number)
{
    static const std::vector<TRow>* const kTables[16] = {nullptr, &kB1,  &kB2,  &kB3, &kB4,  &kB5,
                                                         &kB6,    &kB7,  &kB8,  &kB9, &kB10, &kB11,
                                                         &kB12,   &kB13, &kB14, &kB15};
    if (number < 1 || number > 15 || !kTables[number])
        return std::nullopt;
    std::vector<THuffmanLine> lines;
    for (const TRow& row : *kTables[number])
        lines.push_back({row.Low, row.PrefixLength, row.RangeLength, row.Kind, 0});
    return THuffmanTable(std::move(lines));
}

THuffmanTable THuffmanTable::FromSegment(TStreamReader& reader)
{
    const uint8_t flags = reader.ReadByte();
    const bool hasOob = flags & 1;
    const int prefixBits = ((flags >> 1) & 7) + 1;
    const int rangeBits = ((flags >> 4) & 7) + 1;
    const int64_t low = reader.ReadI32();
    const int64_t high = reader.ReadI32();
    if (low >= high)
        throw TJBIG2Error("JBIG2 code table with an empty range");
    std::vector<THuffmanLine> lines;
    for (int64_t current = low; current < high;) {
        THuffmanLine line;
        line.PrefixLength = int(reader.ReadBits(prefixBits));
        line.RangeLength = int(reader.ReadBits(rangeBits));
        if (line.RangeLength > 32 || lines.size() > 65536)
            throw TJBIG2Error("JBIG2 code table line out of range");
        line.RangeLow = current;
        current += int64_t(1) << line.RangeLength;
        lines.push_back(line);
    }
    lines.push_back({low - 1, int(reader.ReadBits(prefixBits)), 32, K::Lower, 0});
    lines.push_back({high, int(reader.ReadBits(prefixBits)), 32, K::Upper, 0});
    if (hasOob)
        lines.push_back({0, int(reader.ReadBits(prefixBits)), 0, K::Oob, 0});
    return THuffmanTable(std::move(lines));
}

std::optional<int64_t> THuffmanTable::Decode(TStreamReader& reader) const
{
    uint32_t code = 0;
    int length = 0;
    for (const THuffmanLine& line : m_lines) {
        while (length < line.PrefixLength) {
            code = code << 1 | uint32_t(reader.ReadBit());
            ++length;
        }
        if (code != line.Code)
            continue;
        switch (line.Kind) {
        case K::Oob:
            return std::nullopt;
        case K::Lower:
            return line.RangeLow - int64_t(reader.ReadBits(32));
        case K::Upper:
            return line.RangeLow + int64_t(reader.ReadBits(32));
        case K::Normal:
            return line.RangeLow + int64_t(reader.ReadBits(line.RangeLength));
        }
    }
    // Only an incomplete code (a table segment's or a text region's symbol ID code) leaves
    // codes without a line; such a code is broken data, not OOB.
    throw TJBIG2Error("JBIG2 Huffman code matches no table line");
}

} // namespace lumora
