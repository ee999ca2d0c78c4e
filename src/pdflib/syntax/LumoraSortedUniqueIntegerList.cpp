/*
 * Splits each number into a 16-bit bucket index and slot, growing the bucket vector and allocating
 * a bucket's flags only when a number first lands there.
 */
#include "LumoraSortedUniqueIntegerList.h"

namespace lumora {

bool TLmrSortedUniqueIntegerList::TestAndMark(uint32_t n)
{
    // For example, 70000 gives bucket 1 and slot 4464.
    const size_t bucket = n >> 16;
    const size_t slot = n & 0xFFFF;
    if (bucket >= m_buckets.size())
        m_buckets.resize(bucket + 1);
    if (!m_buckets[bucket])
        m_buckets[bucket] = std::make_unique<TBucket>();
    if (m_buckets[bucket]->test(slot))
        return false;
    m_buckets[bucket]->set(slot);
    return true;
}

bool TLmrSortedUniqueIntegerList::Contains(uint32_t n) const
{
    const size_t bucket = n >> 16;
    return bucket < m_buckets.size() && m_buckets[bucket] && m_buckets[bucket]->test(n & 0xFFFF);
}

} // namespace lumora
