#pragma once

// LZWDecode, the PDF variant (most significant bit first, optional early change).

#include "LumoraFlate.h"
#include "LumoraTypes.h"

#include <string_view>

namespace lumora {

/// Decodes LZW data; early change is used exactly when params.EarlyChange == 1, and the TIFF
/// predictor (Predictor 2) is applied afterwards.
TBytes LZWDecode(std::string_view data, const TPredictorParams& params);

} // namespace lumora
