#pragma once

// JPEG 2000 (ISO/IEC 15444-1) decoding through OpenJPEG: JP2 files and raw J2K codestreams.
// OpenJPEG applies palettes (pclr/cmap) and channel definitions itself; components come out as
// grey, RGB (sYCC converted) or CMYK, with an opacity channel when the file defines one (the
// SMaskInData case). Bytes in, samples out; no PDF objects.

#include "LumoraCodecImage.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace lumora {

class TJpeg2000Bitmap
{
  public:
    /// Decodes `bytes`, reduced by 2^reduce (0 keeps full resolution; raised when the image
    /// would exceed the image limits). False with ErrorText "Unknown JPEG 2000 file type" or
    /// "JPEG 2000 image decoding failed" (or a limit's text) when no image results.
    /// `paletteIndices`: the file's palette (pclr/cmap/cdef) is not applied and a single colour
    /// component keeps its sample values unscaled (clamped to 255): the indices into a colour
    /// lookup the caller holds (a PDF /Indexed space names its own table).
    bool LoadFromBytes(std::string_view bytes, int reduce = 0, bool paletteIndices = false);

    /// The decoded pixels: 1, 3 or 4 components (each 8 bits) and an optional alpha sample.
    const TCodecImage& Image() const { return m_image; }
    TCodecImage& Image() { return m_image; }
    /// Full-resolution size from the header (before any reduction).
    int32_t SourceWidth() const { return m_sourceWidth; }
    int32_t SourceHeight() const { return m_sourceHeight; }
    const std::string& ErrorText() const { return m_errorText; }

  private:
    TCodecImage m_image;
    std::string m_errorText;
    int32_t m_sourceWidth = 0;
    int32_t m_sourceHeight = 0;
};

} // namespace lumora
