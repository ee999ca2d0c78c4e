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

/// Deepest chain of composite glyphs inside composite glyphs. An OpenType font declares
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

// --- Type 1 and CFF programs ---

/// Deepest nesting of subroutine calls (callsubr, callgsubr) in Type 1 and Type 2 charstrings:
/// the limit of the Type 2 Charstring Format (Adobe Technical Note 5177, appendix B). A deeper
/// call is not followed.
inline constexpr int kMaxCharstringSubrNesting = 10;

/// Deepest operand stack of a Type 2 charstring (48 in Technical Note 5177; CFF2 raised it to
/// 513, which we accept) and of a Type 1 charstring (24 in the Type 1 Font Format; producers
/// overshoot, so the same bound). Operands beyond it are dropped.
inline constexpr int kMaxCharstringStackDepth = 513;

/// Longest charstring or subroutine read (Technical Note 5177 gives 65,535 bytes).
inline constexpr size_t kMaxCharstringBytes = 65535;

#ifdef LUMORA_FUZZING
/// Most operators one glyph may run, subroutine calls included: ten nested calls of long
/// subroutines would otherwise multiply to billions of steps.
inline constexpr int64_t kMaxCharstringOperators = int64_t(1) << 14;
/// Most path segments one Type 1 or CFF glyph outline may hold.
inline constexpr size_t kMaxCharstringPathSegments = size_t(1) << 12;
#else
inline constexpr int64_t kMaxCharstringOperators = int64_t(1) << 20;
inline constexpr size_t kMaxCharstringPathSegments = size_t(1) << 17;
#endif

/// Most glyphs and subroutines a Type 1 program or a CFF INDEX may list (CFF counts are 16-bit;
/// Type 1 ones are free numbers in the program text).
inline constexpr size_t kMaxFontProgramGlyphs = 65536;

/// Most Font DICTs of a CID-keyed CFF font (FDSelect entries are single bytes).
inline constexpr size_t kMaxCffFontDicts = 256;

/// Most operands one CFF DICT operator may carry (Technical Note 5176 allows 48).
inline constexpr size_t kMaxCffDictOperands = 48;

} // namespace lumora
