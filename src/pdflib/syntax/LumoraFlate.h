#pragma once

// Flate (zlib format) coding and the PNG/TIFF predictors.

#include "LumoraLimits.h"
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
/// capped at `limit` (at most kMaxDecodedSize): whatever lies beyond is dropped and decoding
/// stops there.
TBytes FlateDecode(std::string_view data, size_t limit = kMaxDecodedSize);

/// Deflates at zlib's default level in zlib format; empty on error or for empty input.
TBytes FlateEncode(std::string_view data);

/// Undoes PNG (Predictor >= 10) or TIFF (Predictor 2) prediction; Predictor 3 to 9 keeps the
/// rows as they are, and a Predictor below 2 returns `data` untouched. Rows are
/// ceil(Colors x BitsPerComponent x Columns / 8) bytes (PNG rows one more, the filter-type
/// byte, which the output leaves out). A trailing partial row is dropped, or with
/// `keepPartialRow` undone as a short row. TIFF prediction works on components of 1, 2, 4, 8
/// and 16 bits; other widths add bytes. Parameters that give no positive row length (a zero or
/// negative Colors, BitsPerComponent or Columns) give an empty result.
TBytes ApplyPredictor(std::string_view data, const TPredictorParams& params,
                      bool keepPartialRow = false);

} // namespace lumora
