#pragma once

// The font hub of one page render. When the renderer selects a font (Tf), the collection loads
// the font dictionary once into a TPDFFontCollectionData record: the glyph name of each of the
// 256 single-byte codes (base encoding, the program's built-in encoding, /Differences), the
// widths, the composite-font data (CID widths, CIDToGIDMap, code splitting), the ToUnicode
// data, and a rasterizer: the embedded font program when there is one, otherwise an installed
// font chosen by name (ISO 32000-1, 9.6 and 9.7; standard 14 fonts, 9.6.2.2).

#include "LumoraCMap.h"
#include "LumoraFontRasterizer.h"
#include "LumoraTypes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumora {

class TPDFDictionary;
class TPDFIndRef;
class TPDFObject;

/// One loaded font. For a Type0 font this is its descendant's record, marked Composite.
struct TPDFFontCollectionData
{
    /// Object number of the font's indirect reference; 0 for a direct dictionary.
    int32_t Id = 0;
    /// Thousandths of the text-space unit per code (glyph-space units for Type 3 fonts).
    std::array<double, 256> Widths{};
    /// Text extraction: the byte text of each code.
    std::array<TBytes, 256> ByteText;
    /// /BaseFont, "Arial" when missing.
    TBytes BaseFontName = "Arial";
    /// The glyph drawer, or null (glyphs then draw nothing but still advance).
    std::unique_ptr<TPDFFontRasterizer> Rasterizer;
    /// The glyph name of each single-byte code.
    std::array<TBytes, 256> GlyphNames;
    /// The record of a Type0 font's descendant.
    bool Composite = false;
    /// CID widths from /W (rounded), and the default width (/DW, else 1000).
    std::unordered_map<uint32_t, int32_t> CIDWidths;
    int32_t DefaultCIDWidth = 1000;
    /// Thousandths of the em.
    double Ascent = 0;
    double Descent = 0;
    /// Text extraction: the Unicode text of each code.
    std::array<TText, 256> UnicodeText;
    /// The parsed /ToUnicode map.
    TPDFCMap ToUnicode;
    int32_t FirstChar = 0;
    int32_t LastChar = 0;
    /// The decoded /CIDToGIDMap stream of a CIDFontType2 (empty when absent or a name).
    TBytes CIDToGIDMap;
    /// Shown strings are one byte per code (the encoding or ToUnicode CMap says so).
    bool OneByteCodes = false;
    /// The Type0 font's /Encoding name (empty for an embedded CMap).
    TBytes EncodingName;
    /// The Type0 font's embedded encoding CMap (code space and CID mappings), when it has one.
    TPDFEncodingCMap EncodingCMap;
    /// /CIDSystemInfo of a CID font: Registry "-" Ordering "-" Supplement.
    TBytes CharacterCollection;
    /// /Subtype of the font dictionary the record was made from ("Type1", "TrueType",
    /// "CIDFontType2", "Type3", ...).
    TBytes Subtype;
    /// The font dictionary (owned by the document): Type 3 fonts read their procedures here.
    TPDFDictionary* FontDictionary = nullptr;

    bool IsType3() const { return Subtype == "Type3"; }
    /// The glyph index of a CID: the CIDToGIDMap entry (two bytes big-endian at 2 x cid) when
    /// the map is long enough, else the CID itself.
    uint32_t CidToGid(uint32_t cid) const;
    /// The width of a CID in thousandths: its /W entry, else the default width.
    double CidWidth(uint32_t cid) const;
};

class TPDFFontCollection
{
  public:
    TPDFFontCollection();
    ~TPDFFontCollection();
    TPDFFontCollection(const TPDFFontCollection&) = delete;
    TPDFFontCollection& operator=(const TPDFFontCollection&) = delete;

    /// When false (the default) no font program is read and no rasterizer is made; fonts still
    /// get names and widths (text extraction).
    bool Rendering = false;

    /// Makes the font of `reference` current, loading it on first use (by object number).
    /// False when the reference does not lead to a font dictionary; the selection then stays.
    bool SelectFont(TPDFIndRef* reference);
    /// Loads a font given as a direct dictionary (again at every selection) and makes it
    /// current. False when it is not a dictionary.
    bool SelectFontDictionary(TPDFDictionary* dictionary);
    /// Makes the record with that id current; false (selection unchanged) when there is none.
    bool SelectFontById(int32_t id);

    /// The current record, or null.
    TPDFFontCollectionData* Current() { return m_current; }
    const TPDFFontCollectionData* Current() const { return m_current; }

    /// Splits shown bytes into codes for the current font: one byte per code when its
    /// one-byte flag is set; the predefined CMap of its encoding when it has no ToUnicode
    /// entries but a character collection; otherwise two bytes per code, big-endian.
    std::vector<uint16_t> DecodeCodes(std::string_view bytes) const;

    /// Splits shown bytes of the current composite font into CIDs, the numbers its /W widths
    /// and CIDToGIDMap are keyed by: Shift-JIS codes through 90ms(p)-RKSJ-H, the codes of an
    /// embedded encoding CMap through its code space and cidchar/cidrange mappings, Identity
    /// codes as they are. Drawing uses this; DecodeCodes gives the codes (ToUnicode's keys).
    std::vector<uint16_t> DecodeCids(std::string_view bytes) const;

    /// The Unicode text of a code of the current font (text extraction).
    TText CodeToText(uint32_t code) const;

    /// Loads a font object (reference or dictionary) and appends its record(s); the record of
    /// a Type0 font is its descendant's. Returns the record appended last, or null when the
    /// object is not a font dictionary. The new record is not made current.
    TPDFFontCollectionData* LoadFont(TPDFObject* font);

    /// Readies the collection for another page render of the same document: no font is
    /// current, the records of direct dictionaries (which no reference selects again) go, and
    /// when more than `maxRecords` are left, all of them go.
    void StartPage(size_t maxRecords);

    size_t Count() const { return m_records.size(); }
    const TPDFFontCollectionData& Record(size_t index) const { return *m_records[index]; }

  private:
    TPDFFontCollectionData* FindById(int32_t id) const;
    void RebuildIndex();
    TPDFFontCollectionData* LoadFontAt(TPDFObject* font, int depth);
    void LoadType1Program(const TPDFDictionary& descriptor, TPDFFontCollectionData& record,
                          bool hasBaseEncoding, bool symbolic);
    void LoadStandardFont(int index, TPDFFontCollectionData& record, bool noBaseEncoding);
    static void ApplyToUnicode(const TPDFDictionary* dictionary, TPDFFontCollectionData& record);

    std::vector<std::unique_ptr<TPDFFontCollectionData>> m_records;
    /// (id, record position) sorted by id.
    std::vector<std::pair<int32_t, size_t>> m_index;
    TPDFFontCollectionData* m_current = nullptr;
};

/// The installed font chosen for a base font name (system font choice: MT and subset prefixes
/// removed, style suffixes, the standard 14 substitutes, then the installed families).
struct TSystemFontChoice
{
    TBytes Family;
    bool Bold = false;
    bool Italic = false;
};
/// `flags` are the font descriptor's /Flags (fixed pitch, serif and italic bits pick the
/// fallback when no family matches).
TSystemFontChoice ChooseSystemFont(std::string_view baseFontName, int32_t flags);

/// The row (1 to 14) of the standard 14 fonts whose names include `name`, or 0.
int StandardFontIndex(std::string_view name);

} // namespace lumora
