#pragma once

// Huffman decoding of JBIG2 (ITU-T T.88 Annex B): the standard tables, code tables of table
// segments (7.4.13) and the canonical prefix assignment (B.3).

#include <cstdint>
#include <optional>
#include <vector>

namespace lumora {

class TStreamReader;

enum class THuffmanLineKind : uint8_t
{
    Normal,
    Lower, // value = range low - 32-bit offset
    Upper, // value = range low + 32-bit offset
    Oob,
};

struct THuffmanLine
{
    int64_t RangeLow = 0;
    int PrefixLength = 0;
    int RangeLength = 0;
    THuffmanLineKind Kind = THuffmanLineKind::Normal;
    uint32_t Code = 0;
};

class THuffmanTable
{
  public:
    THuffmanTable() = default;
    /// Takes the lines in table order and assigns their prefixes (B.3).
    explicit THuffmanTable(std::vector<THuffmanLine> lines);

    /// Standard table B.`number` (1..15); no value for a table this decoder lacks.
    static std::optional<THuffmanTable> Standard(int number);
    /// A code table segment's data (T.88 7.4.13); throws TJBIG2Error when it is malformed.
    static THuffmanTable FromSegment(TStreamReader& reader);

    /// One value; no value for OOB. Throws TJBIG2Error for a code that matches no line.
    std::optional<int64_t> Decode(TStreamReader& reader) const;
    const std::vector<THuffmanLine>& Lines() const { return m_lines; }

  private:
    std::vector<THuffmanLine> m_lines; // ordered by prefix length, zero-length lines dropped
};

} // namespace lumora
