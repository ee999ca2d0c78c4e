#pragma once

// Bounds-checked big-endian byte and bit reader over one span of JBIG2 data (ITU-T T.88, 7.1:
// multi-byte fields are big-endian, bits are read most significant first).

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

namespace lumora {

/// Thrown when JBIG2 data ends inside a field or breaks a bound; ends the decoding run.
class TJBIG2Error : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

class TStreamReader
{
  public:
    TStreamReader() = default;
    explicit TStreamReader(std::span<const uint8_t> data) : m_data(data) {}

    size_t Position() const { return m_position; }
    size_t Size() const { return m_data.size(); }
    size_t Remaining() const { return m_data.size() - m_position; }
    bool AtEnd() const { return m_position >= m_data.size(); }
    std::span<const uint8_t> Data() const { return m_data; }
    /// The bytes from the current position on (at most `count` of them).
    std::span<const uint8_t> Rest(size_t count = SIZE_MAX) const
    {
        const size_t n = count < Remaining() ? count : Remaining();
        return m_data.subspan(m_position, n);
    }

    uint8_t ReadByte()
    {
        AlignToByte();
        if (m_position >= m_data.size())
            throw TJBIG2Error("JBIG2 data ends inside a field");
        return m_data[m_position++];
    }
    int8_t ReadSignedByte() { return int8_t(ReadByte()); }
    uint16_t ReadU16()
    {
        const uint16_t high = ReadByte();
        return uint16_t(high << 8 | ReadByte());
    }
    uint32_t ReadU32()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = value << 8 | ReadByte();
        return value;
    }
    int32_t ReadI32() { return int32_t(ReadU32()); }

    int ReadBit()
    {
        if (m_position >= m_data.size())
            throw TJBIG2Error("JBIG2 data ends inside a code");
        const int bit = (m_data[m_position] >> (7 - m_bit)) & 1;
        if (++m_bit == 8) {
            m_bit = 0;
            ++m_position;
        }
        return bit;
    }
    /// `count` bits (up to 32), first bit most significant.
    uint32_t ReadBits(int count)
    {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value = value << 1 | uint32_t(ReadBit());
        return value;
    }
    void AlignToByte()
    {
        if (m_bit != 0) {
            m_bit = 0;
            ++m_position;
        }
    }
    /// Moves `count` bytes on from a byte boundary; past the end it stops at the end.
    void Skip(uint64_t count)
    {
        AlignToByte();
        m_position = count < Remaining() ? m_position + size_t(count) : m_data.size();
    }
    void Seek(size_t position)
    {
        m_position = position < m_data.size() ? position : m_data.size(), m_bit = 0;
    }

  private:
    std::span<const uint8_t> m_data;
    size_t m_position = 0;
    int m_bit = 0;
};

} // namespace lumora
