/*
 * Collects 32-bit numbers lazily: Add appends and marks the list unsorted, and NextGreater sorts
 * on demand, then binary-searches.
 */
#include "LumoraSortedNumberList.h"

namespace lumora {

void TSortedNumberList::Add(int32_t value)
{
    m_list.Add(value);
    m_sorted = false;
}

void TSortedNumberList::Sort()
{
    m_list.Sort();
    m_sorted = true;
}

void TSortedNumberList::Clear()
{
    m_list.Clear();
    m_sorted = true;
}

int32_t TSortedNumberList::NextGreater(int32_t value)
{
    if (!m_sorted)
        Sort();
    const int count = m_list.Count();
    if (count == 0)
        return 0;
    // First index whose number is greater than `value`.
    int low = 0;
    int high = count;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (m_list.Get(middle) > value)
            high = middle;
        else
            low = middle + 1;
    }
    // With no greater number, low reaches count, so the largest number is returned: for {3,7},
    // value 9 gives 7.
    return m_list.Get(low < count ? low : count - 1);
}

} // namespace lumora
