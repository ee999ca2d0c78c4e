#pragma once

#include <cstdint>

namespace lumora {

// Limits of the image codecs and the image decoder. Image data comes straight from the file;
// a decoder checks sizes against these bounds before it allocates anything. A fuzz build lowers
// them.

#ifdef LUMORA_FUZZING
/// Most pixels of one decoded image (after any reduced-scale decoding).
inline constexpr uint64_t kMaxImageDecodePixels = uint64_t(1) << 20;
/// Most pixels a codec may be asked to read at full scale (its header's width × height); larger
/// images are refused instead of decoded at a reduced scale.
inline constexpr uint64_t kMaxImageSourcePixels = uint64_t(1) << 24;
#else
/// 32 megapixels: 128 MiB as a prepared ARGB image. A 600 DPI A3 scan (7016 × 9921, 70
/// megapixels) is decoded at 1/2 or less even when no target size is known.
inline constexpr uint64_t kMaxImageDecodePixels = uint64_t(1) << 25;
/// 1 gigapixel at full scale (a 2400 DPI A0 scan is 0.8); decoded reduced to the limit above.
inline constexpr uint64_t kMaxImageSourcePixels = uint64_t(1) << 30;
#endif

#ifdef LUMORA_FUZZING
/// Most memory libjpeg may take for one decode (progressive images keep every coefficient).
inline constexpr long kMaxJpegMemoryBytes = 64L << 20;
#else
inline constexpr long kMaxJpegMemoryBytes = 512L << 20;
#endif

/// Largest width or height of a decoded image (Cairo and pixman address 16-bit coordinates).
inline constexpr int32_t kMaxImageDimension = 32767;

/// Most scans of a progressive JPEG decoded; real files need at most a few dozen.
inline constexpr int32_t kMaxImageJpegScans = 500;

/// Largest resolution reduction asked of OpenJPEG (1/2^n); it cannot go below the codestream's
/// own number of decomposition levels.
inline constexpr int32_t kMaxJpxReduction = 5;

// JBIG2 (ITU-T T.88): pixels are kept one byte each, so a bitmap costs width x height bytes and
// every bitmap of one decoding run (page, regions, symbols, patterns) stays until the run ends.
#ifdef LUMORA_FUZZING
/// Most pixels of one JBIG2 bitmap (page, region, symbol or collective bitmap).
inline constexpr uint64_t kMaxJBIG2BitmapPixels = uint64_t(1) << 20;
/// Most pixels of all bitmaps of one decoding run together. Every decoded pixel belongs to a
/// counted bitmap, so this also bounds the decoding work of a run.
inline constexpr uint64_t kMaxJBIG2RunPixels = uint64_t(1) << 22;
/// Most symbols of one symbol dictionary, text region or pattern dictionary.
inline constexpr uint32_t kMaxJBIG2Symbols = uint32_t(1) << 14;
/// Most pixels of one symbol of a symbol dictionary.
inline constexpr uint64_t kMaxJBIG2SymbolPixels = uint64_t(1) << 16;
#else
/// 128 megapixels: a 600 DPI A3 page (7016 x 9921, 70) is decoded, an A2 page (139) is not.
inline constexpr uint64_t kMaxJBIG2BitmapPixels = uint64_t(1) << 27;
/// 256 MiB of pixels per run: a few seconds of arithmetic decoding at most.
inline constexpr uint64_t kMaxJBIG2RunPixels = uint64_t(1) << 28;
inline constexpr uint32_t kMaxJBIG2Symbols = uint32_t(1) << 20;
/// 4 megapixels: symbols are glyphs, or at most a line of text for aggregate symbols.
inline constexpr uint64_t kMaxJBIG2SymbolPixels = uint64_t(1) << 22;
#endif
/// Most segments of one decoding run (globals and page data together).
inline constexpr uint32_t kMaxJBIG2Segments = uint32_t(1) << 16;
/// Most bytes the arithmetic decoder may feed as 0xFF past the end of its data before the
/// segment is given up (a truncated stream would otherwise decode garbage for as long as its
/// counts say). An encoder's flush leaves the decoder a few bytes short at most.
inline constexpr uint64_t kMaxJBIG2ArithmeticFill = 256;
/// Most decisions decoded once the arithmetic decoder has passed the end of its data. Highly
/// skewed contexts decode many decisions a bit, so a flushed stream may still need some
/// thousands there (a white page bottom); garbage symbol dictionaries need bounding.
#ifdef LUMORA_FUZZING
inline constexpr uint64_t kMaxJBIG2DecisionsPastEnd = uint64_t(1) << 18;
#else
inline constexpr uint64_t kMaxJBIG2DecisionsPastEnd = uint64_t(1) << 22;
#endif

} // namespace lumora
