// CCITT fax decoding. The code tables are those of ITU-T T.4 (Tables 2 and 3: terminating and
// make-up codes for white and black runs, and the extended make-up codes shared by both) and
// T.4/T.6 (Table 4: two-dimensional mode codes). Codes are read bit by bit and looked up in one
// table per code length.

#include "LumoraCCITT.h"

#include <algorithm>
#include <array>

namespace lumora {

namespace {

struct TCode
{
    const char* Bits;
    int16_t Run;
};

// ITU-T T.4 Table 2: white run lengths.
constexpr TCode kWhiteCodes[] = {
    {"00110101", 0},     {"000111", 1},       {"0111", 2},         {"1000", 3},
    {"1011", 4},         {"1100", 5},         {"1110", 6},         {"1111", 7},
    {"10011", 8},        {"10100", 9},        {"00111", 10},       {"01000", 11},
    {"001000", 12},      {"000011", 13},      {"110100", 14},      {"110101", 15},
    {"101010", 16},      {"101011", 17},      {"0100111", 18},     {"0001100", 19},
    {"0001000", 20},     {"0010111", 21},     {"0000011", 22},     {"0000100", 23},
    {"0101000", 24},     {"0101011", 25},     {"0010011", 26},     {"0100100", 27},
    {"0011000", 28},     {"00000010", 29},    {"00000011", 30},    {"00011010", 31},
    {"00011011", 32},    {"00010010", 33},    {"00010011", 34},    {"00010100", 35},
    {"00010101", 36},    {"00010110", 37},    {"00010111", 38},    {"00101000", 39},
    {"00101001", 40},    {"00101010", 41},    {"00101011", 42},    {"00101100", 43},
    {"00101101", 44},    {"00000100", 45},    {"00000101", 46},    {"00001010", 47},
    {"00001011", 48},    {"01010010", 49},    {"01010011", 50},    {"01010100", 51},
    {"01010101", 52},    {"00100100", 53},    {"00100101", 54},    {"01011000", 55},
    {"01011001", 56},    {"01011010", 57},    {"01011011", 58},    {"01001010", 59},
    {"01001011", 60},    {"00110010", 61},    {"00110011", 62},    {"00110100", 63},
    {"11011", 64},       {"10010", 128},      {"010111", 192},     {"0110111", 256},
    {"00110110", 320},   {"00110111", 384},   {"01100100", 448},   {"01100101", 512},
    {"01101000", 576},   {"01100111", 640},   {"011001100", 704},  {"011001101", 768},
    {"011010010", 832},  {"011010011", 896},  {"011010100", 960},  {"011010101", 1024},
    {"011010110", 1088}, {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280},
    {"011011010", 1344}, {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536},
    {"010011010", 1600}, {"011000", 1664},    {"010011011", 1728},
};

// ITU-T T.4 Table 3: black run lengths.
constexpr TCode kBlackCodes[] = {
    {"0000110111", 0},
    {"010", 1},
    {"11", 2},
    {"10", 3},
    {"011", 4},
    {"0011", 5},
    {"0010", 6},
    {"00011", 7},
    {"000101", 8},
    {"000100", 9},
    {"0000100", 10},
    {"0000101", 11},
    {"0000111", 12},
    {"00000100", 13},
    {"00000111", 14},
    {"000011000", 15},
    {"0000010111", 16},
    {"0000011000", 17},
    {"0000001000", 18},
    {"00001100111", 19},
    {"00001101000", 20},
    {"00001101100", 21},
    {"00000110111", 22},
    {"00000101000", 23},
    {"00000010111", 24},
    {"00000011000", 25},
    {"000011001010", 26},
    {"000011001011", 27},
    {"000011001100", 28},
    {"000011001101", 29},
    {"000001101000", 30},
    {"000001101001", 31},
    {"000001101010", 32},
    {"000001101011", 33},
    {"000011010010", 34},
    {"000011010011", 35},
    {"000011010100", 36},
    {"000011010101", 37},
    {"000011010110", 38},
    {"000011010111", 39},
    {"000001101100", 40},
    {"000001101101", 41},
    {"000011011010", 42},
    {"000011011011", 43},
    {"000001010100", 44},
    {"000001010101", 45},
    {"000001010110", 46},
    {"000001010111", 47},
    {"000001100100", 48},
    {"000001100101", 49},
    {"000001010010", 50},
    {"000001010011", 51},
    {"000000100100", 52},
    {"000000110111", 53},
    {"000000111000", 54},
    {"000000100111", 55},
    {"000000101000", 56},
    {"000001011000", 57},
    {"000001011001", 58},
    {"000000101011", 59},
    {"000000101100", 60},
    {"000001011010", 61},
    {"000001100110", 62},
    {"000001100111", 63},
    {"0000001111", 64},
    {"000011001000", 128},
    {"000011001001", 192},
    {"000001011011", 256},
    {"000000110011", 320},
    {"000000110100", 384},
    {"000000110101", 448},
    {"0000001101100", 512},
    {"0000001101101", 576},
    {"0000001001010", 640},
    {"0000001001011", 704},
    {"0000001001100", 768},
    {"0000001001101", 832},
    {"0000001110010", 896},
    {"0000001110011", 960},
    {"0000001110100", 1024},
    {"0000001110101", 1088},
    {"0000001110110", 1152},
    {"0000001110111", 1216},
    {"0000001010010", 1280},
    {"0000001010011", 1344},
    {"0000001010100", 1408},
    {"0000001010101", 1472},
    {"0000001011010", 1536},
    {"0000001011011", 1600},
    {"0000001100100", 1664},
    {"0000001100101", 1728},
};

// ITU-T T.4 Table 3 (end): extended make-up codes for both colours.
constexpr TCode kExtendedCodes[] = {
    {"00000001000", 1792},  {"00000001100", 1856},  {"00000001101", 1920},  {"000000010010", 1984},
    {"000000010011", 2048}, {"000000010100", 2112}, {"000000010101", 2176}, {"000000010110", 2240},
    {"000000010111", 2304}, {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
};

constexpr int kMaxCodeLength = 13;
constexpr int16_t kNoCode = -1;
constexpr int16_t kEolCode = -2;

/// One lookup table per code length: entry [length][code] is the run, kNoCode or kEolCode.
struct TRunTable
{
    std::array<std::vector<int16_t>, kMaxCodeLength + 1> ByLength;
    TRunTable(const TCode* codes, size_t count)
    {
        for (int length = 1; length <= kMaxCodeLength; ++length)
            ByLength[size_t(length)].assign(size_t(1) << length, kNoCode);
        auto add = [this](const char* bits, int16_t run) {
            int length = 0;
            uint32_t code = 0;
            for (; bits[length]; ++length)
                code = code << 1 | uint32_t(bits[length] == '1');
            ByLength[size_t(length)][code] = run;
        };
        for (size_t i = 0; i < count; ++i)
            add(codes[i].Bits, codes[i].Run);
        for (const TCode& c : kExtendedCodes)
            add(c.Bits, c.Run);
        add("000000000001", kEolCode);
    }
};

const TRunTable& WhiteTable()
{
    static const TRunTable table(kWhiteCodes, std::size(kWhiteCodes));
    return table;
}

const TRunTable& BlackTable()
{
    static const TRunTable table(kBlackCodes, std::size(kBlackCodes));
    return table;
}

enum TMode : int8_t
{
    kModeInvalid,
    kModePass,
    kModeHorizontal,
    kModeVertical,
    kModeExtension,
    kModeEol,
};

uint8_t Reverse(uint8_t b)
{
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

} // namespace

TLmrCCITTDecoder::TLmrCCITTDecoder(int32_t columns, bool fillBits, bool alignRows, int32_t bitOrder,
                                   int32_t rows)
    : m_columns(std::max(columns, 1)), m_rows(std::max(rows, 0)), m_fillBits(fillBits),
      m_alignRows(alignRows), m_bitOrder(bitOrder)
{
}

bool TLmrCCITTDecoder::AtEnd() const
{
    return m_bitPosition >= uint64_t(m_data.size()) * 8;
}

int TLmrCCITTDecoder::ReadBit()
{
    if (AtEnd()) {
        ++m_bitPosition;
        return 0;
    }
    uint8_t byte = uint8_t(m_data[size_t(m_bitPosition / 8)]);
    if (m_bitOrder == 2)
        byte = Reverse(byte);
    const int bit = (byte >> (7 - int(m_bitPosition % 8))) & 1;
    ++m_bitPosition;
    return bit;
}

uint32_t TLmrCCITTDecoder::PeekBits(int count) const
{
    uint32_t value = 0;
    uint64_t position = m_bitPosition;
    for (int i = 0; i < count; ++i, ++position) {
        int bit = 0;
        if (position < uint64_t(m_data.size()) * 8) {
            uint8_t byte = uint8_t(m_data[size_t(position / 8)]);
            if (m_bitOrder == 2)
                byte = Reverse(byte);
            bit = (byte >> (7 - int(position % 8))) & 1;
        }
        value = value << 1 | uint32_t(bit);
    }
    return value;
}

void TLmrCCITTDecoder::SkipBits(int count)
{
    m_bitPosition += uint64_t(count);
}

void TLmrCCITTDecoder::AlignToByte()
{
    m_bitPosition = (m_bitPosition + 7) / 8 * 8;
}

// Searches bit by bit for the 12-bit EOL pattern 000000000001 and moves past it.
bool TLmrCCITTDecoder::FindEol()
{
    while (!AtEnd()) {
        if (PeekBits(12) == 1) {
            SkipBits(12);
            return true;
        }
        SkipBits(1);
    }
    return false;
}

// An EOL (possibly after zero fill bits) at the read position is consumed.
bool TLmrCCITTDecoder::SkipOptionalEol()
{
    const uint64_t start = m_bitPosition;
    int zeros = 0;
    while (!AtEnd() && PeekBits(1) == 0) {
        SkipBits(1);
        ++zeros;
    }
    if (zeros >= 11 && !AtEnd()) {
        SkipBits(1);
        return true;
    }
    m_bitPosition = start;
    return false;
}

int32_t TLmrCCITTDecoder::ReadRun(bool black, bool& eol)
{
    const TRunTable& table = black ? BlackTable() : WhiteTable();
    int32_t total = 0;
    eol = false;
    // Make-up codes repeat until a terminating code; each adds at least 64.
    for (int guard = 0; guard < 1 << 16; ++guard) {
        uint32_t code = 0;
        int16_t run = kNoCode;
        for (int length = 1; length <= kMaxCodeLength; ++length) {
            code = code << 1 | uint32_t(ReadBit());
            run = table.ByLength[size_t(length)][code];
            if (run != kNoCode)
                break;
        }
        if (run == kEolCode) {
            eol = true;
            return -1;
        }
        if (run == kNoCode)
            return -1;
        total = std::min(total + run, m_columns + 2560);
        if (run < 64)
            return total;
    }
    return -1;
}

void TLmrCCITTDecoder::SetRun(uint8_t* row, int32_t from, int32_t to) const
{
    from = std::max(from, 0);
    to = std::min(to, m_columns);
    for (int32_t x = from; x < to; ++x)
        row[x >> 3] |= uint8_t(0x80 >> (x & 7));
}

TLmrCCITTDecoder::TRowResult TLmrCCITTDecoder::DecodeOneDRow(uint8_t* row)
{
    m_current.clear();
    int32_t position = 0;
    bool black = false;
    while (position < m_columns) {
        bool eol = false;
        const int32_t run = ReadRun(black, eol);
        if (eol) {
            // An EOL inside a row ends it early: the rest stays white.
            m_bitPosition -= 12;
            return TRowResult::Eol;
        }
        if (run < 0) {
            m_errorText = "Invalid code encountered.";
            return TRowResult::Error;
        }
        const int32_t end = std::min(position + run, m_columns);
        if (black)
            SetRun(row, position, end);
        position = end;
        m_current.push_back(position);
        black = !black;
    }
    return TRowResult::Done;
}

TLmrCCITTDecoder::TRowResult TLmrCCITTDecoder::DecodeTwoDRow(uint8_t* row, const char* invalidText)
{
    // Changing elements of the reference row end with two entries at the width, so that b1 and
    // b2 always exist.
    m_reference.push_back(m_columns);
    m_reference.push_back(m_columns);
    m_current.clear();
    int32_t a0 = -1;
    bool black = false;
    size_t bi = 0;
    for (int guard = 0; a0 < m_columns && guard < 4 * m_columns + 16; ++guard) {
        // b1: the first changing element right of a0 whose colour is opposite to a0's colour;
        // changes at even indexes start black runs.
        while (bi > 0 && m_reference[bi - 1] > a0)
            --bi;
        while (m_reference[bi] <= a0 && bi + 2 < m_reference.size())
            ++bi;
        if ((bi & 1) != (black ? 1u : 0u) && bi + 2 < m_reference.size())
            ++bi;
        const int32_t b1 = m_reference[bi];
        const int32_t b2 = m_reference[std::min(bi + 1, m_reference.size() - 1)];
        const int32_t start = std::max(a0, 0);

        TMode mode = kModeInvalid;
        int offset = 0;
        if (ReadBit() == 1) {
            mode = kModeVertical; // V0: 1
        } else if (ReadBit() == 1) {
            offset = ReadBit() == 1 ? 1 : -1; // VR1: 011, VL1: 010
            mode = kModeVertical;
        } else if (ReadBit() == 1) {
            mode = kModeHorizontal;
        } else if (ReadBit() == 1) {
            mode = kModePass;
        } else {
            // 0000...: VR2/VL2 (000011/000010), VR3/VL3 (0000011/0000010), extension (0000001)
            // or the zeros of an EOL.
            const uint32_t next = PeekBits(3);
            if ((next >> 1) == 0b11 || (next >> 1) == 0b10) {
                offset = (next >> 1) == 0b11 ? 2 : -2;
                SkipBits(2);
                mode = kModeVertical;
            } else if (next == 0b011 || next == 0b010) {
                offset = next == 0b011 ? 3 : -3;
                SkipBits(3);
                mode = kModeVertical;
            } else if (next == 0b001) {
                mode = kModeExtension;
            } else {
                mode = kModeEol;
            }
        }

        switch (mode) {
        case kModeVertical: {
            const int32_t a1 = std::clamp(b1 + offset, start, m_columns);
            if (black)
                SetRun(row, start, a1);
            m_current.push_back(a1);
            a0 = a1;
            black = !black;
            break;
        }
        case kModePass:
            if (black)
                SetRun(row, start, b2);
            a0 = std::max(b2, start);
            break;
        case kModeHorizontal: {
            bool eol = false;
            const int32_t first = ReadRun(black, eol);
            if (first < 0) {
                m_errorText = eol ? (black ? "EOL code word encountered in Black run."
                                           : "EOL code word encountered in White run.")
                                  : invalidText;
                return TRowResult::Error;
            }
            const int32_t second = ReadRun(!black, eol);
            if (second < 0) {
                m_errorText = eol ? (!black ? "EOL code word encountered in Black run."
                                            : "EOL code word encountered in White run.")
                                  : invalidText;
                return TRowResult::Error;
            }
            const int32_t a1 = std::min(start + first, m_columns);
            const int32_t a2 = std::min(a1 + second, m_columns);
            SetRun(row, black ? start : a1, black ? a1 : a2);
            m_current.push_back(a1);
            m_current.push_back(a2);
            a0 = a2;
            break;
        }
        case kModeExtension:
            m_errorText = invalidText;
            return TRowResult::Error;
        default:
            // The zeros of an EOL or end of block end the row.
            m_bitPosition -= 4;
            return TRowResult::Eol;
        }
    }
    return TRowResult::Done;
}

void TLmrCCITTDecoder::Prepare(std::vector<uint8_t>& output)
{
    const size_t rowBytes = (size_t(m_columns) + 7) / 8;
    output.assign(rowBytes * size_t(m_rows), 0);
    m_errorText.clear();
    m_rowsDecoded = 0;
    m_bitPosition = 0;
    m_reference.assign(1, m_columns);
    m_current.clear();
}

void TLmrCCITTDecoder::EndRow()
{
    if (m_alignRows)
        AlignToByte();
    std::swap(m_reference, m_current);
    if (m_reference.empty() || m_reference.back() != m_columns)
        m_reference.push_back(m_columns);
    ++m_rowsDecoded;
}

bool TLmrCCITTDecoder::DecodeGroup3OneD(std::vector<uint8_t>& output, std::string_view data)
{
    m_data = data;
    Prepare(output);
    if (m_bitOrder != 1 && m_bitOrder != 2) {
        m_errorText = "tag must be either 1 or 2.";
        return false;
    }
    const size_t rowBytes = (size_t(m_columns) + 7) / 8;
    int32_t damaged = 0;
    for (int32_t y = 0; y < m_rows && !AtEnd(); ++y) {
        SkipOptionalEol();
        const TRowResult result = DecodeOneDRow(output.data() + size_t(y) * rowBytes);
        if (result == TRowResult::Error) {
            if (damaged++ >= m_damagedRowsAllowed || !FindEol())
                return false;
            m_bitPosition -= 12;
            std::fill_n(output.data() + size_t(y) * rowBytes, rowBytes, 0);
            m_errorText.clear();
        }
        EndRow();
    }
    return true;
}

bool TLmrCCITTDecoder::DecodeGroup3TwoD(std::vector<uint8_t>& output, std::string_view data)
{
    m_data = data;
    Prepare(output);
    if (m_bitOrder != 1 && m_bitOrder != 2) {
        m_errorText = "tag must be either 1 or 2.";
        return false;
    }
    const size_t rowBytes = (size_t(m_columns) + 7) / 8;
    int32_t damaged = 0;
    for (int32_t y = 0; y < m_rows; ++y) {
        if (!FindEol()) {
            if (y == 0) {
                m_errorText = "EOL not found";
                return false;
            }
            return true; // the data ends; the remaining rows stay white
        }
        const bool oneD = ReadBit() == 1;
        if (y == 0 && !oneD) {
            m_errorText = "First scanline must be 1D encoded.";
            return false;
        }
        uint8_t* row = output.data() + size_t(y) * rowBytes;
        const TRowResult result =
            oneD ? DecodeOneDRow(row)
                 : DecodeTwoDRow(row, "Invalid code encountered while decoding 2D group 3 "
                                      "compressed data.");
        if (result == TRowResult::Error) {
            if (damaged++ >= m_damagedRowsAllowed)
                return false;
            std::fill_n(row, rowBytes, 0);
            m_current.assign(1, m_columns);
            m_errorText.clear();
        }
        EndRow();
    }
    return true;
}

bool TLmrCCITTDecoder::DecodeGroup4(std::vector<uint8_t>& output, std::string_view data)
{
    m_data = data;
    Prepare(output);
    if (m_bitOrder != 1 && m_bitOrder != 2) {
        m_errorText = "tag must be either 1 or 2.";
        return false;
    }
    const size_t rowBytes = (size_t(m_columns) + 7) / 8;
    for (int32_t y = 0; y < m_rows; ++y) {
        if (AtEnd())
            return true; // data ended early: the remaining rows stay white
        const TRowResult result =
            DecodeTwoDRow(output.data() + size_t(y) * rowBytes,
                          "Invalid code encountered while decoding 2D group 4 compressed data.");
        if (result == TRowResult::Error)
            return false;
        if (result == TRowResult::Eol && PeekBits(12) == 1) {
            // End of facsimile block (two EOLs): the rest stays white.
            EndRow();
            return true;
        }
        EndRow();
    }
    return true;
}

} // namespace lumora
