#pragma once

// The Type 2 charstring interpreter (Adobe Technical Note 5177) of CFF and OpenType-CFF fonts.

#include "LumoraCharstringPath.h"
#include "LumoraGlyphOutline.h"

#include <cstdint>
#include <span>
#include <vector>

namespace lumora {

using TCharstringBytes = std::span<const uint8_t>;

/// The subroutine bias of Technical Note 5177, section 4.7: 107, 1131 or 32768 by the count.
int32_t SubroutineBias(size_t count);

/// What a Type 2 charstring may refer to.
struct TType2Environment
{
    const std::vector<TCharstringBytes>* GlobalSubrs = nullptr;
    const std::vector<TCharstringBytes>* LocalSubrs = nullptr;
    double DefaultWidthX = 0;
    double NominalWidthX = 0;
};

/// Interprets one charstring into `outline` (glyph units, cubic curves). Hostile programs end
/// the glyph (what was drawn stays); the function never fails otherwise.
void InterpretType2Charstring(TCharstringBytes charstring, const TType2Environment& environment,
                              TGlyphOutline& outline, TCharstringResult& result);

} // namespace lumora
