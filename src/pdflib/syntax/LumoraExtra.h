#pragma once

// Text conversions shared by the whole library: PDF text strings, UTF-16 and UTF-8. The library's
// containers live in their own headers, included here so that one include brings the whole unit.

#include "LumoraIntegerList.h"
#include "LumoraSortedNumberList.h"
#include "LumoraSortedUniqueIntegerList.h"
#include "LumoraStringList.h"
#include "LumoraTypes.h"
#include "LumoraWideFileStream.h"

#include <array>
#include <string_view>

namespace lumora {

/// PDFDocEncoding (ISO 32000-1 Annex D.2) as UTF-16 code units; the codes the encoding leaves
/// undefined (0x7F, 0x9F, 0xAD) hold U+FFFD.
extern const std::array<char16_t, 256> kPDFDocEncoding;

/// A PDF text string (PDFDocEncoding, or UTF-16BE behind FE FF) as UTF-16 text.
TText DecodeTextString(std::string_view bytes);
/// UTF-16 text as a PDF text string: PDFDocEncoding when every unit has a code there (unless
/// `forceUtf16`), else UTF-16BE behind FE FF.
///
/// A text whose first two units are U+E7xx and U+F8xx carries its length in their low bytes
/// (second x 256 + first); only that many following units are converted.
TBytes EncodeTextString(const TText& text, bool forceUtf16 = false);
/// Well-formed UTF-8 to UTF-16; ill-formed sequences become U+FFFD.
TText Utf8ToText(std::string_view bytes);
/// UTF-16 to UTF-8; unpaired surrogates become U+FFFD. Honours the same length prefix as
/// EncodeTextString.
TBytes TextToUtf8(const TText& text);
/// Bytes behind FE FF as UTF-16BE, anything else as UTF-8 (file names handed to the library).
/// File names are bytes on Linux: a byte 0x80..0xFF outside well-formed UTF-8 becomes the
/// unpaired surrogate U+DC80..U+DCFF, which TextToFileName turns back into that byte.
TText BytesOrUtf8ToText(std::string_view bytes);
/// A file name made by BytesOrUtf8ToText (or any UTF-16 text) as the bytes the file system
/// gets: UTF-8, with the escaped bytes restored; other unpaired surrogates become U+FFFD.
TBytes TextToFileName(const TText& text);

} // namespace lumora
