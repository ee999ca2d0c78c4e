#pragma once

// The MQ arithmetic decoder of ITU-T T.88 Annex E with the integer decoders of Annex A (IAx and
// IAID) and the context tables of the generic, refinement and integer coding procedures.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lumora {

/// One table of adaptive contexts: each entry is the probability state index times 2 plus the
/// MPS bit; 0 is the cleared state.
struct TArithmeticDecoderStats
{
    std::vector<uint8_t> Entries;

    void Reset(size_t size) { Entries.assign(size, 0); }
};

/// The integer-decoder context tables of T.88 Annex A.2 (IADH ... IARI).
enum class TIntegerContext
{
    DH,
    DW,
    EX,
    AI,
    DT,
    IT,
    FS,
    DS,
    RDX,
    RDY,
    RDW,
    RDH,
    RI,
    Count,
};

class TArithmeticDecoder
{
  public:
    TArithmeticDecoder();

    /// INITDEC over `data`; bytes past its end read as 0xFF (T.88 E.3.4).
    void StartDecoding(std::span<const uint8_t> data);
    int NextDecision(TArithmeticDecoderStats& stats, uint32_t context)
    {
        return Decode(stats.Entries[context]);
    }
    /// The integer decoding procedure (A.2); no value means OOB.
    std::optional<int64_t> DecodeInteger(TIntegerContext which);
    /// The IAID procedure (A.3).
    uint32_t DecodeSymbolId(int codeLength);

    void ClearIntegerContexts(int codeLength);
    /// Clears (or, with a retained table of the template's size, restores) the contexts.
    void ClearGenericContexts(int gbTemplate, const TArithmeticDecoderStats* retained);
    void ClearRefinementContexts(int grTemplate, const TArithmeticDecoderStats* retained);

    TArithmeticDecoderStats& GenericStats() { return m_generic; }
    TArithmeticDecoderStats& RefinementStats() { return m_refinement; }
    /// Bytes consumed so far (BP relative to the start; may pass the end by the 0xFF fill).
    size_t BytesConsumed() const { return m_position; }

  private:
    int Decode(uint8_t& entry);
    void ByteIn();
    uint8_t ByteAt(size_t position) const
    {
        return position < m_data.size() ? m_data[position] : uint8_t(0xFF);
    }

    std::span<const uint8_t> m_data;
    size_t m_position = 0;
    uint32_t m_a = 0;
    uint32_t m_c = 0;
    int m_ct = 0;
    uint64_t m_fillBytes = 0;
    uint64_t m_decisionsPastEnd = 0;
    TArithmeticDecoderStats m_generic;
    TArithmeticDecoderStats m_refinement;
    TArithmeticDecoderStats m_integer[size_t(TIntegerContext::Count)];
    TArithmeticDecoderStats m_iaid;
};

} // namespace lumora
