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

/// Deepest object tree that serialization, reference shifting and releasing walk. Parsed trees
/// stay within kMaxNestingDepth; only a container cycle made by code gets this deep.
inline constexpr int kMaxObjectTreeDepth = 4 * kMaxNestingDepth;

/// Highest indirect object number accepted from a file (PDF implementations cap at 8,388,607).
inline constexpr int32_t kMaxObjectNumber = 8388607;

/// Longest chain of cross-reference sections (/Prev and /XRefStm links) followed; each link is
/// one level of recursion in the reader.
#ifdef LUMORA_FUZZING
inline constexpr int kMaxXRefChainDepth = 64;
#else
inline constexpr int kMaxXRefChainDepth = 1024;
#endif

/// Rebuilding a damaged file's object table: object headers and boundaries kept, trailers and
/// cross-reference stream dictionaries merged, object streams decoded for their members.
#ifdef LUMORA_FUZZING
inline constexpr size_t kMaxRepairObjects = size_t(1) << 14;
inline constexpr size_t kMaxRepairTrailers = 64;
inline constexpr size_t kMaxRepairObjectStreams = 64;
#else
inline constexpr size_t kMaxRepairObjects = size_t(1) << 22;
inline constexpr size_t kMaxRepairTrailers = 4096;
inline constexpr size_t kMaxRepairObjectStreams = size_t(1) << 16;
#endif

/// Deepest nesting of lazy object loads (a stream's /Length in another object, an object inside
/// an object stream whose own dictionary needs further objects).
inline constexpr int kMaxObjectLoadDepth = 32;

} // namespace lumora
