#pragma once

#include <cstddef>
#include <cstdint>

namespace lumora {

// Limits of the syntax layer. Every parser or decoder of file bytes stops at these instead of
// exhausting the stack or memory on hostile input. A fuzz build lowers them so that the fuzzer
// spends its time on logic rather than on giant allocations.

#ifdef LUMORA_FUZZING
/// Deepest nesting of arrays and dictionaries the object parser follows.
inline constexpr int kMaxNestingDepth = 64;
/// Largest output a single filter stage may produce.
inline constexpr size_t kMaxDecodedSize = size_t(16) << 20;
#else
inline constexpr int kMaxNestingDepth = 256;
inline constexpr size_t kMaxDecodedSize = size_t(256) << 20;
#endif

/// Highest indirect object number accepted from a file (PDF implementations cap at 8,388,607).
inline constexpr int32_t kMaxObjectNumber = 8388607;

} // namespace lumora
