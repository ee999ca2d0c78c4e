#pragma once

// A set of 32-bit unsigned numbers with constant-time membership, tuned for dense small numbers
// such as object numbers: the high 16 bits select a bucket of 65536 flags made on first use.

#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

namespace lumora {

/// Marks numbers and answers whether a number was marked.
class TLmrSortedUniqueIntegerList
{
  public:
    /// True the first time `n` is offered (and marks it), false afterwards.
    bool TestAndMark(uint32_t n);
    /// Whether `n` was marked.
    bool Contains(uint32_t n) const;
    /// Forgets every number and frees the buckets.
    void Clear() { m_buckets.clear(); }

  private:
    using TBucket = std::bitset<65536>;
    std::vector<std::unique_ptr<TBucket>> m_buckets;
};

} // namespace lumora
