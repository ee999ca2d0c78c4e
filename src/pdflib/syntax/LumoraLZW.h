#pragma once

// LZWDecode, the PDF variant (most significant bit first, optional early change).

#include "LumoraFlate.h"
#include "LumoraTypes.h"

#include <string_view>

namespace lumora {

/// Decodes LZW data (ISO 32000-1, 7.4.4.2); early change is used exactly when
/// params.EarlyChange == 1. The end of the input ends the data like the end-of-data code. With
/// Predictor 2 (TIFF) or 10 and above (PNG) the predictor is undone afterwards, a trailing
/// partial row included. Output is capped at kMaxDecodedSize.
TBytes LZWDecode(std::string_view data, const TPredictorParams& params,
                 size_t limit = kMaxDecodedSize);

} // namespace lumora
