#pragma once

// ASCII85 coding and the general filter chain behind TPDFStream::GetDecodedData.

#include "LumoraTypes.h"

#include <string_view>

namespace lumora {

class TPDFStream;

/// Decodes ASCII85 text ("~>" terminated); whitespace is ignored, "z" is four zero bytes.
TBytes ASCII85Decode(std::string_view text);
/// Encodes bytes as ASCII85 text ending with "~>", lines broken with CR LF past 70 characters.
TBytes ASCII85Encode(std::string_view data);

/// Runs the stream's raw bytes through its general filters (FlateDecode, LZWDecode,
/// ASCII85Decode with predictors); other filter names pass the data through unchanged.
TBytes DecodeStreamData(const TPDFStream& stream);

} // namespace lumora
