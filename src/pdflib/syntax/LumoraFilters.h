#pragma once

// ASCII85 coding and the general filter chain behind TPDFStream::GetDecodedData.

#include "LumoraFlate.h"
#include "LumoraTypes.h"

#include <string_view>

namespace lumora {

class TPDFDictionary;
class TPDFStream;

/// Decodes ASCII85 text: bytes outside "!".."u" (whitespace included) are skipped, "z" stands
/// for five "!" (four zero bytes), and the data ends at the first "~>" (all of it when there is
/// none). A group whose value overflows 32 bits gives zero bytes; a final group of n characters
/// gives n - 1 bytes. Output is capped at kMaxDecodedSize.
TBytes ASCII85Decode(std::string_view text);
/// Encodes bytes as ASCII85 text ending with "~>", lines broken with CR LF past 70 characters;
/// a group of four zero bytes is written "z".
TBytes ASCII85Encode(std::string_view data);

/// The predictor parameters of one filter stage: Predictor, Colors, BitsPerComponent, Columns
/// and EarlyChange, each with one reference resolved and rounded to an integer; defaults for
/// anything missing or not a number, and for a null dictionary.
TPredictorParams ParsePredictorParams(const TPDFDictionary* parms);

/// Runs the stream's raw bytes through its general filters (FlateDecode/Fl, LZWDecode,
/// ASCII85Decode/A85, with their predictors) in /Filter order; other filter names pass the data
/// through unchanged. A Flate error gives an empty stage result and never raises. Each stage's
/// output stops at `limit` (at most kMaxDecodedSize); a result of `limit` bytes may be cut.
TBytes DecodeStreamData(const TPDFStream& stream, size_t limit = kMaxDecodedSize);

} // namespace lumora
