#pragma once

// The TrueType (sfnt) font program reader: an embedded /FontFile2 program, the built-in
// Dingbats font or the file of an installed font, held in memory. It reads the tables needed to
// draw and measure glyphs (head, maxp, loca, glyf, post, cmap, hhea, hmtx: the required
// OpenType tables and those of TrueType outlines) and nothing else;
// it does no hinting. Fonts inside a collection ("ttcf") are picked by index. OpenType fonts
// with CFF outlines ("OTTO") are accepted: their "CFF " table is handed out as bytes for the
// CFF reader.
//
// Lenient throughout: every read is bounded by its table (a truncated table reads zeros), a
// table that is missing leaves defaults, and a version that is not accepted leaves the parser
// empty. Glyph records are decoded from glyf when asked for; the rasterizers cache outlines.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumora {

/// One entry of the table directory.
struct TPDFTTDirectoryEntry
{
    uint32_t Tag = 0;
    std::string TagText; ///< the tag's four bytes ("CFF " keeps its blank)
    uint32_t Checksum = 0;
    uint32_t Offset = 0; ///< from the start of the data, already minus the base offset
    uint32_t Length = 0;
    int64_t EntryPosition = 0; ///< where the entry's offset field was read
};

/// One component of a composite glyph.
struct TPDFTTComponent
{
    uint32_t Flags = 0;
    uint32_t GlyphIndex = 0;
    int32_t Argument1 = 0;
    int32_t Argument2 = 0;
    double XScale = 1;
    double YScale = 1;
    double Scale01 = 0;
    double Scale10 = 0;
};

/// A point of a simple glyph, in font units.
struct TPDFTTPoint
{
    int32_t X = 0;
    int32_t Y = 0;
};

/// Composite glyph component flags (OpenType "glyf", composite glyph description).
namespace TTComponentFlags {
inline constexpr uint32_t kArg1And2AreWords = 0x0001;
inline constexpr uint32_t kArgsAreXYValues = 0x0002;
inline constexpr uint32_t kWeHaveAScale = 0x0008;
inline constexpr uint32_t kMoreComponents = 0x0020;
inline constexpr uint32_t kWeHaveAnXAndYScale = 0x0040;
inline constexpr uint32_t kWeHaveATwoByTwo = 0x0080;
} // namespace TTComponentFlags

/// One glyph record of glyf.
struct TPDFTTglyfTable
{
    /// numberOfContours of a simple glyph; 0 for an empty and for a composite glyph.
    int32_t ContourCount = 0;
    int32_t XMin = 0, YMin = 0, XMax = 0, YMax = 0;
    std::vector<uint16_t> EndPoints;
    std::vector<TPDFTTPoint> Points;
    std::vector<uint8_t> Flags; ///< bit 0: on-curve
    std::vector<TPDFTTComponent> Components;
};

/// One cmap subtable, expanded: Codes[k] maps to Glyphs[k].
struct TPDFTTEncodingRecord
{
    uint16_t PlatformID = 0;
    uint16_t EncodingID = 0;
    uint32_t Offset = 0;
    uint32_t Language = 0;
    uint16_t Format = 0;
    std::vector<uint32_t> Codes;
    std::vector<uint16_t> Glyphs;
};

/// The values of the head table.
struct TPDFTTHeadValues
{
    double Version = 0;
    double FontRevision = 0;
    uint16_t Flags = 0;
    uint16_t UnitsPerEm = 2048;
    uint32_t Created = 0;  ///< low half of the 64-bit date
    uint32_t Modified = 0; ///< low half of the 64-bit date
    int32_t XMin = 0, YMin = 0, XMax = 0, YMax = 0;
    uint16_t MacStyle = 0;
    int32_t IndexToLocFormat = 0;
    int32_t GlyphDataFormat = 0;
};

/// The values of the hhea table; the metrics in thousandths of the em.
struct TPDFTThheaValues
{
    int32_t Ascender = 0, Descender = 0, LineGap = 0, AdvanceWidthMax = 0;
    int32_t MinLeftSideBearing = 0, MinRightSideBearing = 0, XMaxExtent = 0;
    int32_t CaretSlopeRise = 0, CaretSlopeRun = 0, CaretOffset = 0; ///< font units
    int32_t NumberOfHMetrics = 0;
};

/// The header values of the post table.
struct TPDFTTpostValues
{
    double Format = 0;
    double ItalicAngle = 0;
    int32_t UnderlinePosition = 0;
    int32_t UnderlineThickness = 0;
    int32_t IsFixedPitch = 0;
};

class TPDFTrueTypeParser
{
  public:
    TPDFTrueTypeParser() = default;
    // The name index refers into the parser's own name array.
    TPDFTrueTypeParser(const TPDFTrueTypeParser&) = delete;
    TPDFTrueTypeParser& operator=(const TPDFTrueTypeParser&) = delete;

    /// When set, loading reads only the table directory.
    void SetDirectoryOnly(bool directoryOnly) { m_directoryOnly = directoryOnly; }
    /// Subtracted from every table offset of the directory: for font data cut out of a
    /// collection file whose offsets still count from the start of that file.
    void SetBaseOffset(uint32_t baseOffset) { m_baseOffset = baseOffset; }

    /// Parses `data` (kept by the parser). For a collection ("ttcf") the font at `faceIndex`
    /// is read (none when the index is out of range); plain fonts ignore the index.
    void LoadFromBytes(std::string data, uint32_t faceIndex = 0);

    /// True when the sfnt version was accepted (1.0, "true", "typ1" or "OTTO").
    bool Loaded() const { return m_loaded; }
    double SfntVersion() const { return m_sfntVersion; }
    const std::vector<TPDFTTDirectoryEntry>& Directory() const { return m_directory; }

    /// Index of the first directory entry whose tag is `tag` (case-sensitive), or -1.
    int32_t TableIndex(std::string_view tag) const;
    /// The bytes of table `tag`, cut to the data; empty when there is no such table.
    std::span<const uint8_t> TableData(std::string_view tag) const;
    /// Offset of the "CFF " table, or 0 when there is none (OpenType with CFF outlines).
    uint32_t CFFOffset() const;
    /// The whole font data handed to LoadFromBytes.
    const std::string& Data() const { return m_data; }

    int32_t GlyphCount() const { return m_numGlyphs; }
    /// Glyph `index` decoded from glyf; an empty record (contour count 0, no components) for an
    /// index outside the font or a glyph without data.
    TPDFTTglyfTable GetGlyph(int32_t index) const;

    int32_t EncodingCount() const { return static_cast<int32_t>(m_encodings.size()); }
    /// Index of the last cmap subtable with that platform and encoding, or -1.
    int32_t FindEncoding(uint16_t platformID, uint16_t encodingID) const;
    /// Subtable `index`; an empty record (platform and encoding 0) outside the range.
    const TPDFTTEncodingRecord& GetEncoding(int32_t index) const;

    int32_t GlyphNameCount() const { return static_cast<int32_t>(m_glyphNames.size()); }
    /// The post name of glyph `index`; empty when it has none.
    const std::string& GlyphName(int32_t index) const;
    /// The last glyph whose post name is `name` (case-sensitive), or -1.
    int32_t GlyphIndexByName(std::string_view name) const;

    const TPDFTTHeadValues& HeadValues() const { return m_head; }
    /// unitsPerEm of head: 2048 without a head table or with a value of 0.
    int32_t UnitsPerEm() const { return m_head.UnitsPerEm; }
    const TPDFTThheaValues& HheaValues() const { return m_hhea; }
    const TPDFTTpostValues& PostValues() const { return m_post; }
    double MaxpVersion() const { return m_maxpVersion; }

    /// Advance width of a glyph in thousandths of the em: its hmtx width, the last width for
    /// an index at or beyond numberOfHMetrics, 750 when the font has no widths.
    int32_t AdvanceWidth(int32_t glyphIndex) const;

  private:
    void Clear();
    bool ReadDirectory(uint32_t faceIndex);
    void ReadHead();
    void ReadMaxp();
    void ReadLoca();
    void ReadPost();
    void ReadCmap();
    void ReadCmapSubtable(std::span<const uint8_t> cmap, TPDFTTEncodingRecord& record,
                          size_t& budget) const;
    void ReadHhea();
    void ReadHmtx();
    void DecodeSimpleGlyph(std::span<const uint8_t> glyph, TPDFTTglyfTable& out) const;
    void DecodeCompositeGlyph(std::span<const uint8_t> glyph, TPDFTTglyfTable& out) const;
    std::span<const uint8_t> Bytes() const;

    std::string m_data;
    bool m_loaded = false;
    bool m_directoryOnly = false;
    uint32_t m_baseOffset = 0;

    double m_sfntVersion = 0;
    uint16_t m_numTables = 0, m_searchRange = 0, m_entrySelector = 0, m_rangeShift = 0;
    std::vector<TPDFTTDirectoryEntry> m_directory;

    double m_maxpVersion = 0;
    int32_t m_numGlyphs = 0;
    TPDFTTHeadValues m_head;
    std::vector<uint32_t> m_loca;
    TPDFTTpostValues m_post;
    std::vector<std::string> m_glyphNames;
    std::unordered_map<std::string_view, int32_t> m_glyphByName;
    uint16_t m_cmapVersion = 0;
    uint16_t m_cmapTableCount = 0;
    std::vector<TPDFTTEncodingRecord> m_encodings;
    TPDFTThheaValues m_hhea;
    std::vector<int32_t> m_advanceWidths;
};

} // namespace lumora
