#include "LumoraJBIG2Arithmetic.h"

#include "LumoraImageLimits.h"
#include "LumoraJBIG2StreamReader.h"

namespace lumora {

namespace {

struct TQeEntry
{
    uint16_t Qe;
    uint8_t Nmps;
    uint8_t Nlps;
    uint8_t Switch;
};

// T.88 Table E.1: Qe values and probability estimation state transitions.
constexpr TQeEntry kQeTable[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

constexpr size_t kGenericSizes[4] = {1u << 16, 1u << 13, 1u << 10, 1u << 10};
constexpr size_t kRefinementSizes[2] = {1u << 13, 1u << 10};

void ClearTable(TArithmeticDecoderStats& table, size_t size, const TArithmeticDecoderStats* kept)
{
    if (kept && kept->Entries.size() == size)
        table.Entries = kept->Entries;
    else
        table.Reset(size);
}

} // namespace

TArithmeticDecoder::TArithmeticDecoder()
{
    m_generic.Reset(2);
    m_refinement.Reset(2);
    for (auto& table : m_integer)
        table.Reset(512);
    m_iaid.Reset(2);
}

void TArithmeticDecoder::StartDecoding(std::span<const uint8_t> data)
{
    m_data = data;
    m_position = 0;
    m_fillBytes = 0;
    m_decisionsPastEnd = 0;
    // INITDEC (T.88 E.3.5).
    m_c = uint32_t(ByteAt(0)) << 16;
    ByteIn();
    m_c <<= 7;
    m_ct -= 7;
    m_a = 0x8000;
}

void TArithmeticDecoder::ByteIn()
{
    // BYTEIN (T.88 E.3.4): a 0xFF followed by a byte above 0x8F is a marker; 1-bits are fed.
    if (ByteAt(m_position) == 0xFF) {
        const uint8_t next = ByteAt(m_position + 1);
        if (next > 0x8F) {
            // A marker or the end of the data: from here on only fill bits come.
            m_c += 0xFF00;
            m_ct = 8;
            if (++m_fillBytes > kMaxJBIG2ArithmeticFill)
                throw TJBIG2Error("JBIG2 arithmetic data ends");
        } else {
            ++m_position;
            m_c += uint32_t(next) << 9;
            m_ct = 7;
        }
    } else {
        ++m_position;
        m_c += uint32_t(ByteAt(m_position)) << 8;
        m_ct = 8;
    }
}

int TArithmeticDecoder::Decode(uint8_t& entry)
{
    if (m_fillBytes > 0 && ++m_decisionsPastEnd > kMaxJBIG2DecisionsPastEnd)
        throw TJBIG2Error("JBIG2 arithmetic data ends");
    int index = entry >> 1;
    int mps = entry & 1;
    const TQeEntry& q = kQeTable[index];
    m_a -= q.Qe;
    int decision;
    // The LPS sub-interval lies below the MPS one (T.88 E.2, Figure E.15 with the code register
    // counted from the interval's base).
    if ((m_c >> 16) < q.Qe) {
        // LPS_EXCHANGE
        if (m_a < q.Qe) {
            decision = mps;
            index = q.Nmps;
        } else {
            decision = 1 - mps;
            if (q.Switch)
                mps = 1 - mps;
            index = q.Nlps;
        }
        m_a = q.Qe;
    } else {
        m_c -= uint32_t(q.Qe) << 16;
        if (m_a & 0x8000)
            return mps;
        // MPS_EXCHANGE
        if (m_a < q.Qe) {
            decision = 1 - mps;
            if (q.Switch)
                mps = 1 - mps;
            index = q.Nlps;
        } else {
            decision = mps;
            index = q.Nmps;
        }
    }
    entry = uint8_t(index << 1 | mps);
    // RENORMD
    do {
        if (m_ct == 0)
            ByteIn();
        m_a <<= 1;
        m_c <<= 1;
        --m_ct;
    } while ((m_a & 0x8000) == 0);
    return decision;
}

std::optional<int64_t> TArithmeticDecoder::DecodeInteger(TIntegerContext which)
{
    TArithmeticDecoderStats& stats = m_integer[size_t(which)];
    uint32_t prev = 1;
    auto bit = [&]() {
        const int d = Decode(stats.Entries[prev]);
        prev = prev < 256 ? (prev << 1 | uint32_t(d)) : (((prev << 1 | uint32_t(d)) & 511) | 256);
        return d;
    };
    const int sign = bit();
    int bits;
    int64_t offset;
    if (!bit()) {
        bits = 2, offset = 0;
    } else if (!bit()) {
        bits = 4, offset = 4;
    } else if (!bit()) {
        bits = 6, offset = 20;
    } else if (!bit()) {
        bits = 8, offset = 84;
    } else if (!bit()) {
        bits = 12, offset = 340;
    } else {
        bits = 32, offset = 4436;
    }
    int64_t value = 0;
    for (int i = 0; i < bits; ++i)
        value = value << 1 | bit();
    value += offset;
    if (sign && value == 0)
        return std::nullopt;
    return sign ? -value : value;
}

uint32_t TArithmeticDecoder::DecodeSymbolId(int codeLength)
{
    uint32_t prev = 1;
    for (int i = 0; i < codeLength; ++i)
        prev = prev << 1 | uint32_t(Decode(m_iaid.Entries[prev]));
    return prev - (uint32_t(1) << codeLength);
}

void TArithmeticDecoder::ClearIntegerContexts(int codeLength)
{
    for (auto& table : m_integer)
        table.Reset(512);
    m_iaid.Reset(size_t(1) << (codeLength + 1));
}

void TArithmeticDecoder::ClearGenericContexts(int gbTemplate, const TArithmeticDecoderStats* kept)
{
    ClearTable(m_generic, kGenericSizes[gbTemplate & 3], kept);
}

void TArithmeticDecoder::ClearRefinementContexts(int grTemplate,
                                                 const TArithmeticDecoderStats* kept)
{
    ClearTable(m_refinement, kRefinementSizes[grTemplate & 1], kept);
}

} // namespace lumora
