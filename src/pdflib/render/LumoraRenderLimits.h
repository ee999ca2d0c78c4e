#pragma once

#include <cstddef>
#include <cstdint>

namespace lumora {

// Limits of the render layer. Page content, functions and colour spaces come straight from the
// file; every interpreter and reader here stops at these bounds instead of exhausting the stack,
// the heap or the CPU on hostile input. A fuzz build lowers some of them.

// --- PDF functions and colour spaces ---

/// Deepest operand stack a PostScript calculator program may build. ISO 32000-1 Annex C lists
/// 100 as the smallest limit a reader must accept; we allow ten times that, so sloppy producers
/// still work while doubling tricks (`n copy` repeated) stay bounded.
inline constexpr int kMaxPostScriptStackDepth = 1000;

/// Deepest nesting of `{ }` procedures that a calculator program may actually run (each `if` or
/// `ifelse` whose procedure is still running when the next one starts adds a level).
inline constexpr int kMaxPostScriptProcedureNesting = 100;

/// Deepest chain of functions inside functions (stitching functions whose parts are again
/// stitching functions). Indirect references can make the chain cyclic.
inline constexpr int kMaxFunctionNesting = 16;

/// Most function objects made for one top-level function: a stitching function whose parts all
/// refer back to it would otherwise fan out exponentially.
inline constexpr int kMaxFunctionCount = 1024;

#ifdef LUMORA_FUZZING
/// Most bytes of decoded stream data (sample tables, calculator programs and their token lists)
/// that one top-level function and its parts may hold.
inline constexpr size_t kMaxFunctionDataBytes = size_t(4) << 20;
#else
inline constexpr size_t kMaxFunctionDataBytes = size_t(64) << 20;
#endif

/// Most entries a Separation colour space caches before it starts afresh. Results are a pure
/// function of the tint, so emptying the cache only costs time.
inline constexpr size_t kMaxSeparationCacheEntries = 4096;

// --- Drawing target and its images ---

/// Largest width or height of a raster or decoded image: pixman, under Cairo, addresses
/// coordinates with 16 bits.
inline constexpr int32_t kMaxRasterDimension = 32767;

#ifdef LUMORA_FUZZING
/// Most pixels of a raster a drawing target paints into (4 bytes each).
inline constexpr uint64_t kMaxRasterPixels = uint64_t(1) << 22;
/// Most pixels of an image file (BMP, PNG, JPEG) handed to the drawing target.
inline constexpr uint64_t kMaxImagePixels = uint64_t(1) << 20;
#else
inline constexpr uint64_t kMaxRasterPixels = uint64_t(1) << 27;
inline constexpr uint64_t kMaxImagePixels = uint64_t(1) << 26;
#endif

/// Most scans of a progressive JPEG decoded; files need at most a few dozen.
inline constexpr int32_t kMaxJpegScans = 500;

/// Largest ancillary PNG chunk (text, ICC profile) the decoder reads.
inline constexpr uint32_t kMaxPngChunkBytes = 8u << 20;

// --- Shadings, patterns and transparency ---

#ifdef LUMORA_FUZZING
/// Most patches (triangles, Coons or tensor patches) one mesh shading yields; the rest of the
/// mesh data is left out.
inline constexpr size_t kMaxShadingPatches = size_t(1) << 12;
/// Most function evaluations a function-based shading is sampled with; larger areas are
/// sampled more coarsely and smoothed when drawn.
inline constexpr int64_t kMaxShadingSamples = int64_t(1) << 12;
/// Most pixels of one tiling pattern's cell; a larger cell is rendered at a lower resolution.
inline constexpr int64_t kMaxPatternCellPixels = int64_t(1) << 14;
#else
inline constexpr size_t kMaxShadingPatches = size_t(1) << 18;
inline constexpr int64_t kMaxShadingSamples = int64_t(1) << 18;
inline constexpr int64_t kMaxPatternCellPixels = int64_t(1) << 22;
#endif

/// Deepest nesting of soft masks whose groups set soft masks of their own (each level renders
/// a full-size layer); deeper masks are ignored.
inline constexpr int kMaxSoftMaskNesting = 4;

/// Deepest nesting of tiling patterns whose cells paint with tiling patterns.
inline constexpr int kMaxPatternNesting = 4;

/// Paints (pattern tiles, shadings) and soft masks one render keeps for reuse.
inline constexpr size_t kMaxPaintCacheEntries = 32;

// --- Content interpretation ---

/// Deepest nesting of content streams inside content streams (form XObjects, annotation
/// appearances, Type 3 glyph procedures). A form that draws itself stops here instead of
/// exhausting the call stack; real files nest a handful of levels.
inline constexpr int kMaxContentNesting = 28;

/// Most graphics states an unbalanced run of `q` keeps. Deeper `q`s are counted, not copied, and
/// their `Q`s only uncount them, so hostile content cannot fill memory with state copies.
inline constexpr size_t kMaxGraphicsStateDepth = 65536;

/// Decoded bytes of image XObjects a render keeps cached before it empties the cache.
inline constexpr uint64_t kMaxImageCacheBytes = 100000000;

} // namespace lumora
