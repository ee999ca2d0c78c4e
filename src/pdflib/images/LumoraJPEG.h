#pragma once

// DCT (JPEG, ISO/IEC 10918-1) decoding through libjpeg-turbo: baseline and progressive, one,
// three or four components, Adobe APP14 transforms (YCbCr, YCCK), reduced-scale decoding by
// 1/2, 1/4 and 1/8. Bytes in, samples out; no PDF objects.

#include "LumoraCodecImage.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace lumora {

class TPDFJPEGImage
{
  public:
    /// Takes the JPEG bytes and reads the header. False (with ErrorText) when no header could be
    /// read; the bytes are kept either way.
    bool LoadFromBytes(std::string_view bytes);

    /// Header values at full scale; 0 before a successful load.
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    /// Components of the JPEG (1, 3 or 4).
    int32_t Components() const { return m_components; }
    bool Progressive() const { return m_progressive; }
    /// An Adobe APP14 marker was present.
    bool HasAdobeMarker() const { return m_adobe; }

    /// Output reduced by 2^scale (0 to 3); larger values are taken as 3.
    void SetScale(int scale) { m_scale = scale < 0 ? 0 : (scale > 3 ? 3 : scale); }
    int Scale() const { return m_scale; }
    /// The largest scale (0 to 3) at which the output is still at least `width` × `height`
    /// pixels; 0 when either is 0 or not known.
    int ScaleFor(double width, double height) const;

    /// Decodes the loaded bytes into `out`: grey (1 component), RGB (3) or CMYK (4, the bytes as
    /// the file stores them: Adobe files store them inverted, which the caller's /Decode
    /// handles). The scale is raised further when the output would exceed the image limits.
    /// Corrupt data gives the rows decoded before the error (the rest white) and an error text;
    /// false only when nothing was decoded.
    bool Decode(TCodecImage& out);

    /// Why the last load or decode failed or stopped early; empty otherwise.
    const std::string& ErrorText() const { return m_errorText; }

  private:
    std::string m_bytes;
    std::string m_errorText;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_components = 0;
    bool m_progressive = false;
    bool m_adobe = false;
    int m_scale = 0;
};

} // namespace lumora
