#pragma once

// A growable list of 32-bit integers.

#include <cstdint>
#include <vector>

namespace lumora {

/// A list of 32-bit integers in insertion order until sorted.
class TLumoraIntegerList
{
  public:
    /// Appends `value` and returns its index.
    int Add(int32_t value);
    /// The value at `index`; 0 outside the list.
    int32_t Get(int index) const;
    int Count() const { return static_cast<int>(m_values.size()); }
    void Clear() { m_values.clear(); }
    /// Sorts ascending.
    void Sort();

  private:
    std::vector<int32_t> m_values;
};

} // namespace lumora
