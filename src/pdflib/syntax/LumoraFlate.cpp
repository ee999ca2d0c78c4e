// placeholder: being written
#include "LumoraFlate.h"

namespace lumora {
TBytes FlateDecode(std::string_view) { return {}; }
TBytes FlateEncode(std::string_view) { return {}; }
} // namespace lumora
