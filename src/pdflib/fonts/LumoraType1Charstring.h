#pragma once

// The Type 1 charstring interpreter (Adobe Type 1 Font Format, chapter 6) and the decryption
// shared by the eexec part and the charstrings (chapter 7).

#include "LumoraCharstringPath.h"
#include "LumoraGlyphOutline.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lumora {

/// Key of the eexec-encrypted private part and of the charstrings.
inline constexpr uint16_t kEexecKey = 55665;
inline constexpr uint16_t kCharstringKey = 4330;

/// Decrypts `cipher` with the Type 1 cipher (c1 = 52845, c2 = 22719) and drops the first
/// `skip` plain bytes. A negative `skip` (lenIV -1) means the bytes are not encrypted.
std::string DecryptType1(std::span<const uint8_t> cipher, uint16_t key, int skip);

/// Interprets one decrypted charstring into `outline` (glyph units). `subrs` are the decrypted
/// /Subrs. Hostile programs end the glyph; what was drawn stays.
void InterpretType1Charstring(std::span<const uint8_t> charstring,
                              const std::vector<std::string>& subrs, TGlyphOutline& outline,
                              TCharstringResult& result);

} // namespace lumora
