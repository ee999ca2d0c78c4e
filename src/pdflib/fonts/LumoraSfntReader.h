#pragma once

// A bounds-checked big-endian reader over the bytes of one sfnt table (TrueType, OpenType).
// Reads past the end give zeros and leave the position at the end, so a truncated table reads
// as if it were padded with zero bytes and no read ever leaves the table.

#include <cstddef>
#include <cstdint>
#include <span>

namespace lumora {

class TSfntReader
{
  public:
    TSfntReader() = default;
    explicit TSfntReader(std::span<const uint8_t> data, size_t position = 0)
        : m_data(data), m_position(position < data.size() ? position : data.size())
    {
    }

    size_t Size() const { return m_data.size(); }
    size_t Position() const { return m_position; }
    size_t Remaining() const { return m_data.size() - m_position; }
    bool AtEnd() const { return m_position >= m_data.size(); }

    /// Moves to `position`, or to the end when it lies beyond.
    void Seek(size_t position) { m_position = position < m_data.size() ? position : m_data.size(); }
    void Skip(size_t count) { m_position += count < Remaining() ? count : Remaining(); }

    uint8_t U8() { return AtEnd() ? 0 : m_data[m_position++]; }
    int8_t S8() { return static_cast<int8_t>(U8()); }
    uint16_t U16()
    {
        const uint16_t high = U8();
        return static_cast<uint16_t>((high << 8) | U8());
    }
    int16_t S16() { return static_cast<int16_t>(U16()); }
    uint32_t U32()
    {
        const uint32_t high = U16();
        return (high << 16) | U16();
    }
    int32_t S32() { return static_cast<int32_t>(U32()); }
    /// A 16.16 signed fixed-point number.
    double Fixed() { return S32() / 65536.0; }
    /// A 2.14 signed fixed-point number (composite glyph scales).
    double F2Dot14() { return S16() / 16384.0; }

  private:
    std::span<const uint8_t> m_data;
    size_t m_position = 0;
};

} // namespace lumora
