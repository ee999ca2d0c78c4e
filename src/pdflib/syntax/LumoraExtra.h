#pragma once

// Containers and text conversions shared by the whole library.

#include "LumoraTypes.h"

#include <string_view>

namespace lumora {

/// A PDF text string (PDFDocEncoding, or UTF-16BE behind FE FF) as UTF-16 text.
TText DecodeTextString(std::string_view bytes);
/// UTF-16 text as a PDF text string: PDFDocEncoding when every unit has a code there (unless
/// `forceUtf16`), else UTF-16BE behind FE FF.
TBytes EncodeTextString(const TText& text, bool forceUtf16 = false);
/// Well-formed UTF-8 to UTF-16; ill-formed sequences become U+FFFD.
TText Utf8ToText(std::string_view bytes);
/// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
TBytes TextToUtf8(const TText& text);
/// Bytes behind FE FF as UTF-16BE, anything else as UTF-8 (file names handed to the library).
TText BytesOrUtf8ToText(std::string_view bytes);

} // namespace lumora
