/*
 * Keeps 32-bit integers in a vector that Add appends to, Get reads with bounds checks and Sort
 * reorders ascending.
 */
#include "LumoraIntegerList.h"

#include <algorithm>

namespace lumora {

int TLumoraIntegerList::Add(int32_t value)
{
    m_values.push_back(value);
    return Count() - 1;
}

int32_t TLumoraIntegerList::Get(int index) const
{
    // An out-of-range index yields 0, the same as a stored 0.
    return index >= 0 && index < Count() ? m_values[size_t(index)] : 0;
}

void TLumoraIntegerList::Sort()
{
    std::sort(m_values.begin(), m_values.end());
}

} // namespace lumora
