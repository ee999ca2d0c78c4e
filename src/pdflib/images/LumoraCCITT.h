#pragma once

// CCITT fax decoding (ITU-T T.4 one- and two-dimensional coding, T.6 coding) for PDF's
// CCITTFaxDecode filter (ISO 32000-1, 7.4.6). Bytes plus plain parameters in, a bilevel bitmap
// out: rows of ceil(columns / 8) bytes, first pixel in the most significant bit, 1 = black.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

class TLmrCCITTDecoder
{
  public:
    /// `alignRows`: EncodedByteAlign (each coded row starts on a byte boundary). `bitOrder` 1 reads
    /// the most significant bit of each byte first, 2 the least significant.
    TLmrCCITTDecoder(int32_t columns, bool fillBits, bool alignRows, int32_t bitOrder,
                     int32_t rows);

    /// Rows with more damaged rows than this end decoding (DamagedRowsBeforeError); a damaged
    /// row within the allowance is left white and decoding resumes at the next EOL.
    void SetDamagedRowsBeforeError(int32_t rows) { m_damagedRowsAllowed = rows < 0 ? 0 : rows; }

    /// K = 0: one-dimensional rows, each optionally preceded by an EOL.
    bool DecodeGroup3OneD(std::vector<uint8_t>& output, std::string_view data);
    /// K > 0: every row starts with an EOL and a tag bit (1: one-dimensional, 0: two-dimensional).
    bool DecodeGroup3TwoD(std::vector<uint8_t>& output, std::string_view data);
    /// K < 0: two-dimensional rows without EOLs against a white first reference row.
    bool DecodeGroup4(std::vector<uint8_t>& output, std::string_view data);

    /// Why decoding stopped early; empty when every row was decoded. The rows decoded before an
    /// error stay in the output, the rest are white.
    const std::string& ErrorText() const { return m_errorText; }
    /// Rows decoded.
    int32_t RowsDecoded() const { return m_rowsDecoded; }
    /// Bits of the data read so far (JBIG2 MMR data ends where its coded rows end).
    uint64_t BitsRead() const { return m_bitPosition; }

  private:
    enum class TRowResult
    {
        Done,
        Eol,
        Error,
    };

    int ReadBit();
    uint32_t PeekBits(int count) const;
    void SkipBits(int count);
    bool AtEnd() const;
    void AlignToByte();
    bool FindEol();
    bool SkipOptionalEol();
    int32_t ReadRun(bool black, bool& eol);
    TRowResult DecodeOneDRow(uint8_t* row);
    TRowResult DecodeTwoDRow(uint8_t* row, const char* invalidText);
    void SetRun(uint8_t* row, int32_t from, int32_t to) const;
    void Prepare(std::vector<uint8_t>& output);
    void EndRow();

    int32_t m_columns;
    int32_t m_rows;
    /// Kept for callers that pass it; EOLs are searched for, so fill bits need no mode.
    [[maybe_unused]] bool m_fillBits;
    bool m_alignRows;
    int32_t m_bitOrder;
    int32_t m_damagedRowsAllowed = 0;
    std::string_view m_data;
    uint64_t m_bitPosition = 0;
    std::vector<int32_t> m_current;
    std::vector<int32_t> m_reference;
    std::string m_errorText;
    int32_t m_rowsDecoded = 0;
};

} // namespace lumora
