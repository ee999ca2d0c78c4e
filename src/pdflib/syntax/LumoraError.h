#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace lumora {

/// The one exception type of the library. Unexpected failures throw it with whatever context is
/// known; lenient parsing never throws for malformed input, it yields null/empty/default values.
class ELumoraError : public std::runtime_error
{
  public:
    explicit ELumoraError(const std::string& message, int code = 0, int64_t offset = -1,
                          int32_t objectNumber = 0)
        : std::runtime_error(message), m_code(code), m_offset(offset), m_objectNumber(objectNumber)
    {
    }

    int Code() const { return m_code; }
    /// Byte offset in the source file, -1 when unknown.
    int64_t Offset() const { return m_offset; }
    /// Indirect object number the failure belongs to, 0 when unknown.
    int32_t ObjectNumber() const { return m_objectNumber; }

  private:
    int m_code;
    int64_t m_offset;
    int32_t m_objectNumber;
};

} // namespace lumora
