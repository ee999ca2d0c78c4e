#pragma once

#include <cstdint>
#include <string>

namespace lumora {

/// A byte string: 8-bit, length-counted, may hold zero bytes. Carries every piece of PDF data.
using TBytes = std::string;

/// UTF-16 text: user-visible strings and file names.
using TText = std::u16string;

} // namespace lumora
