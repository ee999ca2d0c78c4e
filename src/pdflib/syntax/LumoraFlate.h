#pragma once

// Flate (zlib format) coding and the PNG/TIFF predictors.

#include "LumoraTypes.h"

#include <string_view>

namespace lumora {

/// Parameters of one predictor-carrying filter stage (/DecodeParms entries).
struct TPredictorParams
{
    int Predictor = 1;
    int Colors = 1;
    int BitsPerComponent = 8;
    int Columns = 1;
    /// LZWDecode only.
    int EarlyChange = 1;
};

/// Inflates zlib-format data. Truncated input gives what was decoded before the cut; a data
/// error (bad header, checksum, corrupt block) or empty input gives an empty result. Output is
/// capped at kMaxDecodedSize.
TBytes FlateDecode(std::string_view data);

/// Deflates at zlib's default level in zlib format; empty on error or for empty input.
TBytes FlateEncode(std::string_view data);

/// Undoes PNG (Predictor >= 10) or TIFF (Predictor 2) prediction; other values keep the rows.
TBytes ApplyPredictor(std::string_view data, const TPredictorParams& params);

} // namespace lumora
