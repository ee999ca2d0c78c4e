// placeholder: the text conversions are being written
#include "LumoraExtra.h"

namespace lumora {
TText DecodeTextString(std::string_view) { return {}; }
} // namespace lumora
