#pragma once

// Unicode normalization form KC (UAX #15) and the bidirectional categories that SASLprep
// (RFC 4013, RFC 3454) needs to prepare AES-256 passwords. The tables are generated at build
// time from the Unicode Character Database (data/tools/make_normalization.py).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumora {

/// `text` in Normalization Form KC: full compatibility decomposition (Hangul syllables
/// algorithmically), canonical ordering of combining marks, then canonical composition.
std::u32string NormalizeNFKC(std::u32string_view text);

/// Bidirectional category R or AL (RFC 3454 table D.1).
bool IsRandALCat(char32_t c);
/// Bidirectional category L (RFC 3454 table D.2).
bool IsLCat(char32_t c);

namespace unicode {

struct TDecomposition
{
    uint32_t Code;
    /// Position of the decomposition in kDecompositionPool, and its length.
    uint16_t Offset;
    uint8_t Length;
};

struct TCombiningClass
{
    uint32_t Code;
    uint8_t Class;
};

struct TComposition
{
    uint32_t First;
    uint32_t Second;
    uint32_t Composite;
};

struct TCodeRange
{
    uint32_t First;
    uint32_t Last;
};

// Generated tables, each sorted by code point (compositions by first, then second).
extern const TDecomposition kDecompositions[];
extern const size_t kDecompositionCount;
extern const uint32_t kDecompositionPool[];
extern const TCombiningClass kCombiningClasses[];
extern const size_t kCombiningClassCount;
extern const TComposition kCompositions[];
extern const size_t kCompositionCount;
extern const TCodeRange kRandALRanges[];
extern const size_t kRandALRangeCount;
extern const TCodeRange kLRanges[];
extern const size_t kLRangeCount;

} // namespace unicode

} // namespace lumora
