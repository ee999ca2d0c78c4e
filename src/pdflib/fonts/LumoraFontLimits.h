#pragma once

#include <cstddef>
#include <cstdint>

namespace lumora {

// Limits of the font program readers. Embedded font programs come straight from the file; every
// reader here stops at these bounds instead of exhausting the stack, the heap or the CPU on a
// hostile font. A fuzz build lowers some of them.

// --- TrueType and OpenType (sfnt) programs ---

/// Most table directory entries read. numTables is a 16-bit field; real fonts carry a few dozen.
inline constexpr uint32_t kMaxTrueTypeTables = 512;

/// Most fonts a TrueType collection ("ttcf") may list; a face index beyond it is refused.
inline constexpr uint32_t kMaxTrueTypeCollectionFonts = 4096;

/// Deepest chain of composite glyphs inside composite glyphs. The OpenType specification gives
/// maxComponentDepth in maxp; real fonts stay at 1 or 2, and a glyph that refers to itself
/// would otherwise recurse without end.
inline constexpr int kMaxTrueTypeCompositeDepth = 8;

/// Most components one composite glyph record may list.
inline constexpr int kMaxTrueTypeComponents = 256;

/// Most component glyphs fetched while one outline is built, at all nesting levels together.
inline constexpr int kMaxTrueTypeComponentVisits = 1024;

#ifdef LUMORA_FUZZING
/// Most points one glyph outline may hold after its components are expanded. Flag repeats and
/// zero-length coordinates let a few bytes claim 65,535 points, and components multiply them.
inline constexpr size_t kMaxTrueTypeOutlinePoints = size_t(1) << 14;
/// Most code-to-glyph pairs the cmap subtables of one font expand to, all subtables together.
/// Overlapping format 4 segments and format 12 groups can describe billions of codes.
inline constexpr size_t kMaxTrueTypeCmapEntries = size_t(1) << 17;
#else
inline constexpr size_t kMaxTrueTypeOutlinePoints = size_t(1) << 17;
inline constexpr size_t kMaxTrueTypeCmapEntries = size_t(1) << 21;
#endif

/// Most cmap subtables read; real fonts carry fewer than ten.
inline constexpr uint32_t kMaxTrueTypeCmapSubtables = 64;

/// Most path records the glyph outline cache of one TrueType rasterizer keeps, all glyphs
/// together. Glyphs drawn after that are built again at each use instead of being kept.
#ifdef LUMORA_FUZZING
inline constexpr size_t kMaxGlyphCacheRecords = size_t(1) << 16;
#else
inline constexpr size_t kMaxGlyphCacheRecords = size_t(1) << 21;
#endif

} // namespace lumora
