#pragma once

// CMaps (ISO 32000-1, 9.7.5 and 9.10.3; Adobe Technical Note #5014 and #5411): the parser of
// CMap streams embedded in PDF files (ToUnicode and embedded encodings) into a code-to-Unicode
// range table, the splitting of shown strings into character codes, and the three predefined
// Japanese CMaps compiled into the library (Adobe-Japan1 to Unicode, 90ms-RKSJ-H and
// 90msp-RKSJ-H), built from Adobe's published CMap files.

#include "LumoraTypes.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace lumora {

/// The UTF-16 units of one destination; -1 marks a unit that could not be read.
using TResultCodes = std::vector<int32_t>;

/// Codes first..last map to `Results`, the last unit increasing with the code.
struct TPDFCMapEntry
{
    uint16_t FirstCode = 0;
    uint16_t LastCode = 0;
    TResultCodes Results;
};

/// A parsed CMap: its entries in the order they were read (searched first to last).
using TPDFCMap = std::vector<TPDFCMapEntry>;

/// Result of ParseCMap.
struct TPDFParsedCMap
{
    TPDFCMap Map;
    /// The first codespace range's low bound was written with exactly two hex digits: the
    /// font's strings are one byte per code.
    bool OneByteCodes = false;
};

/// Reads the codespace, bfchar and bfrange sections of a CMap's text. Lenient: a malformed
/// token ends the section it is in and keeps what was read; a CMap without a codespace range
/// gives an empty map. cidchar, cidrange, notdef sections and usecmap are not read.
TPDFParsedCMap ParseCMap(std::string_view text);

/// One code space range of an encoding CMap: codes of `Bytes` bytes from Low to High.
struct TPDFCodeSpaceRange
{
    uint32_t Low = 0;
    uint32_t High = 0;
    int Bytes = 1;
};

/// Codes of `Bytes` bytes from First to Last map to CIDs Cid, Cid + 1, ...
struct TPDFCidRange
{
    uint32_t First = 0;
    uint32_t Last = 0;
    uint32_t Cid = 0;
    int Bytes = 1;
};

/// A code split from shown bytes, with its length in bytes.
struct TPDFSplitCode
{
    uint32_t Code = 0;
    int Bytes = 1;
    bool operator==(const TPDFSplitCode&) const = default;
};

/// The parts of an embedded encoding CMap (ISO 32000-1, 9.7.5.3) that turn shown bytes into
/// CIDs: every code space range and the cidchar/cidrange mappings, in the order written.
struct TPDFEncodingCMap
{
    std::vector<TPDFCodeSpaceRange> CodeSpace;
    std::vector<TPDFCidRange> Cids;
};

/// Reads the code space ranges and the cidchar and cidrange sections of an encoding CMap.
/// Lenient like ParseCMap; usecmap and notdef sections are not read.
TPDFEncodingCMap ParseEncodingCMap(std::string_view text);

/// Splits shown bytes by the code space (ISO 32000-1, 9.7.6.2): at each position the shortest
/// code that lies in a range of its length; bytes that match no range form a code of the
/// shortest range length. Empty when the map has no code space.
std::vector<TPDFSplitCode> SplitByCodeSpace(const TPDFEncodingCMap& map, std::string_view bytes);

/// The CID of a code through the last covering cidchar/cidrange entry (later definitions
/// override earlier ones); 0 (.notdef) when none.
uint32_t EncodingCodeToCid(const TPDFEncodingCMap& map, const TPDFSplitCode& code);

/// The UTF-16 text of `code`: the first entry covering it, every result unit offset by the
/// code's distance from the entry's first code (modulo 65536). Empty when nothing covers it.
TText LookupUnicode(const TPDFCMap& map, uint32_t code);

/// Splits shown bytes with a predefined CMap: "Identity-H"/"Identity-V" (two bytes per code,
/// big-endian) and "90ms-RKSJ-H"/"90msp-RKSJ-H" (Shift-JIS: one- and two-byte codes). The
/// codes themselves are returned (not CIDs). False, with no codes, for any other name.
bool PredefinedSplitCodes(std::string_view encodingName, std::string_view bytes,
                          std::vector<uint16_t>& codes);

/// The Unicode text of a code shown with a predefined CMap: the code becomes a CID through
/// the encoding (Identity, or 90ms(p)-RKSJ-H), and the CID becomes text through the character
/// collection ("Adobe-Japan1-..." by the built-in Adobe-Japan1-UCS2 map, "Adobe-Identity-..."
/// as the code itself). Empty when either step has no answer.
TText PredefinedToUnicode(std::string_view encodingName, std::string_view characterCollection,
                          uint32_t code);

/// The CID of a Shift-JIS code in 90ms-RKSJ-H or 90msp-RKSJ-H (`proportional`); the code
/// length (1 or 2) must match the code. -1 when the map has no such code.
int32_t RksjToCid(bool proportional, int codeLength, uint32_t code);

/// The UTF-16 text of an Adobe-Japan1 CID (CID 0 gives U+FFFD); empty when unmapped.
TText AdobeJapan1ToUnicode(uint32_t cid);

} // namespace lumora
