#pragma once

// Installed fonts, through fontconfig: the list of installed families (built once per process)
// and the file data of the font fontconfig matches for a family and style. The font collection
// uses them to draw PDF fonts that are not embedded.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

/// Font files larger than this are refused (104,857,600 bytes).
inline constexpr uint64_t kMaxSystemFontFileSize = uint64_t(100) << 20;

/// The installed font families, duplicates removed, sorted by their bytes. Enumerated on first
/// use and kept for the life of the process; safe to call from any thread.
const std::vector<std::string>& InstalledFontFamilies();

/// Family names installed on this machine that stand in for a font which is usually not: the
/// metric-compatible substitutes (Liberation for Arial, Times New Roman and Courier New; URW for
/// Symbol and ZapfDingbats; IPA Gothic for MS UI Gothic). The name is compared without blanks.
/// Empty when there is no substitute or it is not installed.
std::string SubstituteFontFamily(std::string_view family);

/// The file of an installed font.
struct TSystemFontData
{
    /// The whole file (bytes).
    std::string Data;
    /// The face inside a font collection file (TTC), else 0.
    uint32_t FaceIndex = 0;
    /// Where the data came from (for messages).
    std::string FileName;
};

/// Reads the file of the font fontconfig matches best for `family` (its substitutes apply)
/// with the style asked. False when nothing matches, the file cannot be read or it is larger
/// than kMaxSystemFontFileSize. The answer is kept for the life of the process (fonts are not
/// installed while the program runs), so each font is looked up and read once; safe to call
/// from any thread.
bool LoadSystemFont(std::string_view family, bool bold, bool italic, TSystemFontData& font);

} // namespace lumora
