#pragma once

// Ordered 32-bit numbers with a "next greater" query, used to find where an extent ends given
// the sorted starts of all extents.

#include "LumoraIntegerList.h"

#include <cstdint>

namespace lumora {

/// A bag of 32-bit numbers answering NextGreater.
class TSortedNumberList
{
  public:
    void Add(int32_t value);
    /// Sorts the numbers ascending. NextGreater also sorts when values were added since.
    void Sort();
    int Count() const { return m_list.Count(); }
    void Clear();

    /// The smallest stored number greater than `value`. When there is none, the largest stored
    /// number (so a result not above `value` means "none"); 0 for an empty list.
    int32_t NextGreater(int32_t value);

  private:
    TLumoraIntegerList m_list;
    bool m_sorted = true;
};

} // namespace lumora
