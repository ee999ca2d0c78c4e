#include "LumoraLZW.h"

#include "LumoraLimits.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace lumora {

namespace {

constexpr unsigned kClearCode = 256;
constexpr unsigned kEndCode = 257;
constexpr unsigned kFirstFreeCode = 258;
constexpr unsigned kTableSize = 4096;
// The next code stops here once the table is full; this last slot is then rewritten.
constexpr unsigned kLastCode = kTableSize - 1;
constexpr int kMinCodeBits = 9;
constexpr int kMaxCodeBits = 12;

/// Reads codes most significant bit first. A code needs all its bits inside the data; one that
/// would run past the end reads as the end of the data, so padding bits never become output.
class TCodeReader
{
  public:
    explicit TCodeReader(std::string_view data) : m_data(data) {}

    bool Read(int bits, unsigned& code)
    {
        if (m_bitPos + uint64_t(bits) > uint64_t(m_data.size()) * 8)
            return false;
        const size_t at = static_cast<size_t>(m_bitPos / 8);
        const int shift = 24 - int(m_bitPos % 8) - bits;
        const uint32_t window = (ByteAt(at) << 16) | (ByteAt(at + 1) << 8) | ByteAt(at + 2);
        code = (window >> shift) & ((1u << bits) - 1);
        m_bitPos += uint64_t(bits);
        return true;
    }

  private:
    uint32_t ByteAt(size_t i) const { return i < m_data.size() ? uint8_t(m_data[i]) : 0; }

    std::string_view m_data;
    uint64_t m_bitPos = 0;
};

class TLZWDecoder
{
  public:
    TLZWDecoder(bool earlyChange, size_t limit)
        : m_earlyChange(earlyChange), m_table(kTableSize), m_limit(limit)
    {
        for (unsigned i = 0; i < 256; ++i)
            m_table[i].assign(1, static_cast<char>(i));
        ResetCodes();
    }

    TBytes Decode(std::string_view data);

  private:
    void ResetCodes()
    {
        m_codeBits = kMinCodeBits;
        m_growAt = GrowthPoint();
        m_next = kFirstFreeCode;
    }
    unsigned GrowthPoint() const { return (1u << m_codeBits) - 1 - (m_earlyChange ? 1 : 0); }
    /// Appends to the output; false once the output cap is reached (the rest is dropped).
    bool Emit(const TBytes& s);
    /// Makes the entry at the next code: the previous code's string plus `byte`.
    void Store(unsigned prev, char byte);
    void AdvanceNext();

    bool m_earlyChange;
    std::vector<TBytes> m_table;
    int m_codeBits = kMinCodeBits;
    unsigned m_growAt = 0;
    unsigned m_next = kFirstFreeCode;
    TBytes m_out;
    size_t m_limit = kMaxDecodedSize;
};

bool TLZWDecoder::Emit(const TBytes& s)
{
    const size_t room = m_limit - std::min(m_out.size(), m_limit);
    if (s.size() > room) {
        m_out.append(s, 0, room);
        return false;
    }
    m_out += s;
    return true;
}

void TLZWDecoder::Store(unsigned prev, char byte)
{
    TBytes& entry = m_table[m_next];
    if (prev != m_next)
        entry = m_table[prev];
    entry.push_back(byte);
    AdvanceNext();
}

void TLZWDecoder::AdvanceNext()
{
    if (m_next == m_growAt && m_codeBits < kMaxCodeBits) {
        ++m_codeBits;
        m_growAt = GrowthPoint();
    }
    if (m_next < kLastCode)
        ++m_next;
}

TBytes TLZWDecoder::Decode(std::string_view data)
{
    TCodeReader reader(data);
    unsigned code = 0;
    // Leading clear codes change nothing: the table is fresh.
    do {
        if (!reader.Read(m_codeBits, code))
            return {};
    } while (code == kClearCode);
    if (code == kEndCode)
        return {};
    // A first code outside the single bytes has an empty string; entry 256 stands for it.
    unsigned prev = code < 256 ? code : kClearCode;
    if (!Emit(m_table[prev]))
        return std::move(m_out);

    while (reader.Read(m_codeBits, code) && code != kEndCode) {
        if (code == kClearCode) {
            ResetCodes();
            // The first code after a clear makes an entry in slot 257 that no code can reach
            // (257 is the end-of-data code), so real entries resume at 258.
            m_next = kEndCode;
            prev = kClearCode;
            continue;
        }
        if (code < m_next) {
            const TBytes& s = m_table[code];
            if (!Emit(s))
                break;
            if (!s.empty())
                Store(prev, s.front());
            prev = code;
            continue;
        }
        // The code the encoder is about to define (or, in damaged data, one beyond it): the
        // previous string plus its own first byte.
        const unsigned slot = m_next;
        const TBytes& before = m_table[prev];
        if (before.empty()) {
            m_table[slot].clear();
            AdvanceNext();
        } else {
            Store(prev, before.front());
        }
        if (!Emit(m_table[slot]))
            break;
        prev = slot;
    }
    return std::move(m_out);
}

} // namespace

TBytes LZWDecode(std::string_view data, const TPredictorParams& params, size_t limit)
{
    TLZWDecoder decoder(params.EarlyChange == 1, std::min(limit, kMaxDecodedSize));
    TBytes out = decoder.Decode(data);
    if (params.Predictor == 2 || params.Predictor >= 10)
        return ApplyPredictor(out, params, true);
    return out;
}

} // namespace lumora
