#pragma once

// How the font collection makes rasterizers: from an embedded font program, the built-in
// Dingbats font or an installed font. Internal to the font collection.

#include "LumoraFontCollection.h"
#include "LumoraFontRasterizer.h"
#include "LumoraTypes.h"

#include <array>
#include <cstdint>
#include <memory>

namespace lumora {

/// A Type 1 (/FontFile) program with its /Length1../Length3; null when it does not load.
/// `encoding`, when given, receives the program's built-in encoding.
std::unique_ptr<TPDFFontRasterizer> MakeType1Rasterizer(const TBytes& data, int64_t length1,
                                                        int64_t length2, int64_t length3,
                                                        std::array<TBytes, 256>* encoding);

/// A CFF or OpenType (/FontFile3) program: CFF outlines go to the Type 1/CFF decoder,
/// TrueType outlines to the TrueType rasterizer. Null when neither reads it.
std::unique_ptr<TPDFFontRasterizer> MakeCffRasterizer(const TBytes& data,
                                                      std::array<TBytes, 256>* encoding);

/// An embedded /FontFile2 program. TrueType data gets the descriptor's flags and `symbolic`
/// tells whether the symbolic bit applies; other data (OpenType-CFF, Type 1 in the wrong key)
/// goes to the Type 1/CFF decoder. Null when neither reads it.
std::unique_ptr<TPDFFontRasterizer> MakeEmbeddedTrueTypeRasterizer(const TBytes& data,
                                                                   int32_t flags, bool& symbolic);

/// The installed font `choice` (Arial when its file is refused). TrueType data gets `flags`
/// (`symbolic` reports the symbolic bit) and, for every name in `names` the font knows, the
/// glyph's advance in `widths`; PostScript-outline data goes to the Type 1/CFF decoder (and
/// `encoding`, when given, receives its built-in encoding). Null when no installed font could
/// be read.
std::unique_ptr<TPDFFontRasterizer>
MakeSystemFontRasterizer(const TSystemFontChoice& choice, int32_t flags,
                         const std::array<TBytes, 256>& names, std::array<double, 256>& widths,
                         bool& symbolic, std::array<TBytes, 256>* encoding);

/// The built-in Dingbats font (glyphs a1..a191 as in ZapfDingbats); `encoding` receives its
/// built-in encoding and `widths` the advances of the encoded glyphs. Null when missing.
std::unique_ptr<TPDFFontRasterizer> MakeDingbatsRasterizer(std::array<TBytes, 256>& encoding,
                                                           std::array<double, 256>& widths);

/// The installed Japanese font drawing HeiseiKakuGo-W5 (Adobe-Japan1 CIDs, drawn by their
/// Unicode values). Null when none is installed.
std::unique_ptr<TPDFFontRasterizer> MakeJapaneseRasterizer(bool bold, bool italic);

} // namespace lumora
