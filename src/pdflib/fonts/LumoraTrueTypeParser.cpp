/*
 * Parses an sfnt font program held in memory. LoadFromBytes takes the bytes, and ReadDirectory
 * finds the table directory, inside a TrueType collection when a face is asked for. The Read*
 * steps then fill head, maxp, loca, post, cmap, hhea and hmtx data in an order where later tables
 * use fields of earlier ones. Every table is read through a TSfntReader over a span clipped to the
 * data, so truncated or out-of-range tables read as zeros or as empty. GetGlyph decodes one glyf
 * record afresh at each call, located through the loca offsets, and hhea and hmtx metrics are kept
 * in thousandths of the em.
 */
#include "LumoraTrueTypeParser.h"

#include "LumoraFontLimits.h"
#include "LumoraSfntReader.h"

#include <algorithm>
#include <array>
#include <utility>

namespace lumora {

namespace {

// Packs four characters big-endian, so Tag("ttcf") equals the first four bytes of a collection
// when they are read with U32.
constexpr uint32_t Tag(const char (&text)[5])
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

// 1.0 in 16.16 fixed point: accepted as an sfnt version and required as the hhea version.
constexpr uint32_t kVersion1 = 0x00010000;

// The 258 glyph names of the standard Macintosh character set, in the order that post table
// formats 1 and 2 index them (Apple TrueType Reference Manual, "post" table).
// clang-format off
constexpr std::array<std::string_view, 258> kMacGlyphNames = {
    ".notdef", ".null", "nonmarkingreturn", "space", "exclam", "quotedbl", "numbersign", "dollar",
    "percent", "ampersand", "quotesingle", "parenleft", "parenright", "asterisk", "plus", "comma",
    "hyphen", "period", "slash", "zero", "one", "two", "three", "four", "five", "six", "seven",
    "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question", "at", "A", "B",
    "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U",
    "V", "W", "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum",
    "underscore", "grave", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n",
    "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright",
    "asciitilde", "Adieresis", "Aring", "Ccedilla", "Eacute", "Ntilde", "Odieresis", "Udieresis",
    "aacute", "agrave", "acircumflex", "adieresis", "atilde", "aring", "ccedilla", "eacute",
    "egrave", "ecircumflex", "edieresis", "iacute", "igrave", "icircumflex", "idieresis", "ntilde",
    "oacute", "ograve", "ocircumflex", "odieresis", "otilde", "uacute", "ugrave", "ucircumflex",
    "udieresis", "dagger", "degree", "cent", "sterling", "section", "bullet", "paragraph",
    "germandbls", "registered", "copyright", "trademark", "acute", "dieresis", "notequal", "AE",
    "Oslash", "infinity", "plusminus", "lessequal", "greaterequal", "yen", "mu", "partialdiff",
    "summation", "product", "pi", "integral", "ordfeminine", "ordmasculine", "Omega", "ae",
    "oslash", "questiondown", "exclamdown", "logicalnot", "radical", "florin", "approxequal",
    "Delta", "guillemotleft", "guillemotright", "ellipsis", "nonbreakingspace", "Agrave", "Atilde",
    "Otilde", "OE", "oe", "endash", "emdash", "quotedblleft", "quotedblright", "quoteleft",
    "quoteright", "divide", "lozenge", "ydieresis", "Ydieresis", "fraction", "currency",
    "guilsinglleft", "guilsinglright", "fi", "fl", "daggerdbl", "periodcentered", "quotesinglbase",
    "quotedblbase", "perthousand", "Acircumflex", "Ecircumflex", "Aacute", "Edieresis", "Egrave",
    "Iacute", "Icircumflex", "Idieresis", "Igrave", "Oacute", "Ocircumflex", "apple", "Ograve",
    "Uacute", "Ucircumflex", "Ugrave", "dotlessi", "circumflex", "tilde", "macron", "breve",
    "dotaccent", "ring", "cedilla", "hungarumlaut", "ogonek", "caron", "Lslash", "lslash",
    "Scaron", "scaron", "Zcaron", "zcaron", "brokenbar", "Eth", "eth", "Yacute", "yacute", "Thorn",
    "thorn", "minus", "multiply", "onesuperior", "twosuperior", "threesuperior", "onehalf",
    "onequarter", "threequarters", "franc", "Gbreve", "gbreve", "Idotaccent", "Scedilla",
    "scedilla", "Cacute", "cacute", "Ccaron", "ccaron", "dcroat",
};
// clang-format on

std::span<const uint8_t> AsSpan(const std::string& bytes)
{
    // The span points into the string's buffer, so it stays valid only while that string is
    // neither modified nor destroyed.
    return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// The part of `data` from `offset` on, at most `length` bytes long.
std::span<const uint8_t> Slice(std::span<const uint8_t> data, uint64_t offset, uint64_t length)
{
    // Clipped without adding offset and length, so nothing can wrap. For example, with 100 bytes,
    // offset 90 and length 50 give the last 10 bytes, and offset 100 gives an empty span.
    if (offset >= data.size())
        return {};
    return data.subspan(static_cast<size_t>(offset),
                        static_cast<size_t>(std::min<uint64_t>(length, data.size() - offset)));
}

// Thousandths of the em, by integer division as the metrics are kept.
int32_t PerMille(int32_t value, int32_t unitsPerEm)
{
    // Widened to 64 bits before multiplying and truncated toward zero: 1900 units at 2048 per em
    // give 1900000 / 2048 = 927.
    return static_cast<int32_t>(int64_t(value) * 1000 / unitsPerEm);
}

} // namespace

std::span<const uint8_t> TPDFTrueTypeParser::Bytes() const
{
    return AsSpan(m_data);
}

void TPDFTrueTypeParser::Clear()
{
    // Resets every parsed field, so a parser that is loaded again keeps nothing from the previous
    // font.
    m_loaded = false;
    m_sfntVersion = 0;
    m_numTables = m_searchRange = m_entrySelector = m_rangeShift = 0;
    m_directory.clear();
    m_maxpVersion = 0;
    m_numGlyphs = 0;
    m_head = {};
    m_loca.clear();
    m_post = {};
    m_glyphByName.clear();
    m_glyphNames.clear();
    m_cmapVersion = m_cmapTableCount = 0;
    m_encodings.clear();
    m_hhea = {};
    m_advanceWidths.clear();
}

void TPDFTrueTypeParser::LoadFromBytes(std::string data, uint32_t faceIndex)
{
    Clear();
    m_data = std::move(data);
    // When no directory is found, the parser stays unloaded with all fields cleared.
    if (!ReadDirectory(faceIndex))
        return;
    m_loaded = true;
    // With this flag set, only the table directory is kept; TableData and CFFOffset still work
    // from it.
    if (m_directoryOnly)
        return;
    // The order matters. loca needs head's IndexToLocFormat and maxp's glyph count, post needs the
    // glyph count, hmtx needs hhea's NumberOfHMetrics, and the hhea and hmtx metrics are scaled by
    // the units per em.
    ReadHead();
    ReadMaxp();
    ReadLoca();
    ReadPost();
    ReadCmap();
    ReadHhea();
    ReadHmtx();
}

bool TPDFTrueTypeParser::ReadDirectory(uint32_t faceIndex)
{
    TSfntReader reader(Bytes());
    // An empty font yields no directory.
    if (reader.Size() == 0)
        return false;
    uint32_t version = reader.U32();
    // A collection header holds the tag, a 4-byte version, numFonts, then one 32-bit offset per
    // font.
    if (version == Tag("ttcf")) {
        // TrueType collection: version, numFonts, then one offset per font from the start.
        reader.Skip(4);
        const uint32_t numFonts = reader.U32();
        // The face must exist and lie under the collection bound, so the skip below never runs
        // past the listed offsets.
        if (faceIndex >= numFonts || faceIndex >= kMaxTrueTypeCollectionFonts)
            return false;
        reader.Skip(size_t(4) * faceIndex);
        const uint32_t fontOffset = reader.U32();
        // An offset at or beyond the data ends loading; otherwise the sfnt header is read from
        // there.
        if (fontOffset >= reader.Size())
            return false;
        reader.Seek(fontOffset);
        version = reader.U32();
    }
    // The accepted versions are 1.0 and the tags true, typ1 and OTTO; anything else is refused.
    if (version != kVersion1 && version != Tag("true") && version != Tag("typ1") &&
        version != Tag("OTTO"))
        return false;
    m_sfntVersion = version / 65536.0;
    m_numTables = reader.U16();
    m_searchRange = reader.U16();
    m_entrySelector = reader.U16();
    m_rangeShift = reader.U16();
    const uint32_t count = std::min<uint32_t>(m_numTables, kMaxTrueTypeTables);
    // numTables is clipped to the bound, and the loop stops when fewer than the 16 bytes of one
    // entry remain, so a truncated directory lists only whole entries.
    for (uint32_t i = 0; i < count && reader.Remaining() >= 16; ++i) {
        TPDFTTDirectoryEntry entry;
        entry.Tag = reader.U32();
        // Spelled out as text so that TableIndex can compare entries against tags such as "glyf".
        entry.TagText = {char(entry.Tag >> 24), char(entry.Tag >> 16), char(entry.Tag >> 8),
                         char(entry.Tag)};
        entry.Checksum = reader.U32();
        // The byte position of this entry's offset field within the font data.
        entry.EntryPosition = static_cast<int64_t>(reader.Position());
        entry.Offset = reader.U32() - m_baseOffset; // wraps below the base: beyond the data
        entry.Length = reader.U32();
        m_directory.push_back(std::move(entry));
    }
    return true;
}

int32_t TPDFTrueTypeParser::TableIndex(std::string_view tag) const
{
    // A linear search; when a tag is repeated, the first entry wins.
    for (size_t i = 0; i < m_directory.size(); ++i)
        if (m_directory[i].TagText == tag)
            return static_cast<int32_t>(i);
    return -1;
}

std::span<const uint8_t> TPDFTrueTypeParser::TableData(std::string_view tag) const
{
    const int32_t index = TableIndex(tag);
    if (index < 0)
        return {};
    const TPDFTTDirectoryEntry& entry = m_directory[static_cast<size_t>(index)];
    // Offsets or lengths beyond the data are clipped by Slice, giving a shorter or empty span.
    return Slice(Bytes(), entry.Offset, entry.Length);
}

uint32_t TPDFTrueTypeParser::CFFOffset() const
{
    const int32_t index = TableIndex("CFF ");
    // The result is 0 when the font has no CFF table as well.
    return index < 0 ? 0 : m_directory[static_cast<size_t>(index)].Offset;
}

void TPDFTrueTypeParser::ReadHead()
{
    const std::span<const uint8_t> table = TableData("head");
    if (table.empty())
        return;
    TSfntReader reader(table);
    m_head.Version = reader.Fixed();
    m_head.FontRevision = reader.Fixed();
    reader.Skip(8); // checkSumAdjustment, magicNumber
    m_head.Flags = reader.U16();
    m_head.UnitsPerEm = reader.U16();
    // A unitsPerEm of 0 would divide by zero in every scaled metric: keep the default.
    if (m_head.UnitsPerEm == 0)
        m_head.UnitsPerEm = 2048;
    // Created and Modified keep only the low 32 bits of each 64-bit timestamp; the high halves are
    // skipped.
    reader.Skip(4);
    m_head.Created = reader.U32();
    reader.Skip(4);
    m_head.Modified = reader.U32();
    m_head.XMin = reader.S16();
    m_head.YMin = reader.S16();
    m_head.XMax = reader.S16();
    m_head.YMax = reader.S16();
    m_head.MacStyle = reader.U16();
    reader.Skip(4); // lowestRecPPEM, fontDirectionHint
    m_head.IndexToLocFormat = reader.S16();
    m_head.GlyphDataFormat = reader.S16();
}

void TPDFTrueTypeParser::ReadMaxp()
{
    const std::span<const uint8_t> table = TableData("maxp");
    if (table.empty())
        return;
    TSfntReader reader(table);
    m_maxpVersion = reader.Fixed();
    m_numGlyphs = reader.U16();
}

void TPDFTrueTypeParser::ReadLoca()
{
    const std::span<const uint8_t> table = TableData("loca");
    // Without loca or a glyph count, m_loca stays empty and GetGlyph returns empty glyphs.
    if (table.empty() || m_numGlyphs == 0)
        return;
    TSfntReader reader(table);
    // This holds numGlyphs + 1 offsets, with glyph i spanning loca[i] to loca[i+1]. A short table
    // leaves the trailing offsets zero, and an unknown format leaves all of them zero, so those
    // glyphs read as empty.
    m_loca.assign(static_cast<size_t>(m_numGlyphs) + 1, 0);
    if (m_head.IndexToLocFormat == 0) {
        // Short offsets store half the byte offset: 0x0040 means byte 128 of glyf.
        for (uint32_t& offset : m_loca)
            offset = uint32_t(reader.U16()) * 2;
    } else if (m_head.IndexToLocFormat == 1) {
        // Offsets beyond glyf are caught when the glyph is read (an empty glyph).
        for (uint32_t& offset : m_loca)
            offset = reader.U32();
    }
}

void TPDFTrueTypeParser::ReadPost()
{
    const std::span<const uint8_t> table = TableData("post");
    if (table.empty())
        return;
    TSfntReader reader(table);
    const uint32_t format = reader.U32();
    m_post.Format = format / 65536.0;
    m_post.ItalicAngle = reader.Fixed();
    m_post.UnderlinePosition = reader.S16();
    m_post.UnderlineThickness = reader.S16();
    m_post.IsFixedPitch = static_cast<int32_t>(reader.U32());
    reader.Skip(16); // minMemType42, maxMemType42, minMemType1, maxMemType1
    // One name per glyph, each empty until a format fills it; unknown formats leave them all
    // empty.
    m_glyphNames.assign(static_cast<size_t>(m_numGlyphs), std::string());

    if (format == 0x00010000) {
        // Format 1 names glyphs in the standard Macintosh order, so at most 258 glyphs get a name.
        const size_t count = std::min<size_t>(m_glyphNames.size(), kMacGlyphNames.size());
        for (size_t i = 0; i < count; ++i)
            m_glyphNames[i] = kMacGlyphNames[i];
    } else if (format == 0x00020000) {
        // Format 2 has one index per glyph. An index below 258 names a standard glyph; from 258
        // on, it picks custom name number index - 258.
        const size_t count = std::min<size_t>(reader.U16(), m_glyphNames.size());
        std::vector<uint16_t> indexes(count);
        uint16_t highest = 0;
        for (uint16_t& index : indexes) {
            index = reader.U16();
            highest = std::max(highest, index);
        }
        // Custom names follow the index array as Pascal strings, in the order referred to.
        std::vector<std::string> custom;
        // custom holds every name up to the highest index used, so custom[index - 258] below is
        // always in range; a highest index of 260 needs three names.
        if (highest >= kMacGlyphNames.size())
            custom.resize(highest - kMacGlyphNames.size() + 1);
        for (std::string& name : custom) {
            const size_t length = std::min<size_t>(reader.U8(), reader.Remaining());
            name.resize(length);
            for (char& c : name)
                c = static_cast<char>(reader.U8());
        }
        for (size_t i = 0; i < count; ++i) {
            const uint16_t index = indexes[i];
            m_glyphNames[i] = index < kMacGlyphNames.size() ? std::string(kMacGlyphNames[index])
                                                            : custom[index - kMacGlyphNames.size()];
        }
    } else if (format == 0x00025000) {
        const size_t count = std::min<size_t>(reader.U16(), m_glyphNames.size());
        for (size_t i = 0; i < count; ++i) {
            // Format 2.5 stores a signed offset per glyph from its index to its standard name, so
            // glyph 5 with offset -2 takes standard name 3. Results outside 1 to 257 leave the
            // name empty.
            const int64_t standard = int64_t(i) + reader.S8();
            if (standard >= 1 && standard <= 257)
                m_glyphNames[i] = kMacGlyphNames[static_cast<size_t>(standard)];
        }
    } else if (format == 0x00030000) {
        // Format 3 carries no names: the list is emptied, and GlyphName then returns the empty
        // string for every index.
        m_glyphNames.clear();
    }

    // The last glyph of a name wins, as lookups by name want it.
    for (size_t i = 0; i < m_glyphNames.size(); ++i)
        if (!m_glyphNames[i].empty())
            m_glyphByName[m_glyphNames[i]] = static_cast<int32_t>(i);
}

void TPDFTrueTypeParser::ReadCmap()
{
    const std::span<const uint8_t> table = TableData("cmap");
    if (table.empty())
        return;
    TSfntReader reader(table);
    m_cmapVersion = reader.U16();
    m_cmapTableCount = reader.U16();
    // The subtable count is clipped, and each encoding record needs 8 bytes to be read.
    const uint32_t count = std::min<uint32_t>(m_cmapTableCount, kMaxTrueTypeCmapSubtables);
    for (uint32_t i = 0; i < count && reader.Remaining() >= 8; ++i) {
        TPDFTTEncodingRecord record;
        record.PlatformID = reader.U16();
        record.EncodingID = reader.U16();
        record.Offset = reader.U32();
        m_encodings.push_back(std::move(record));
    }
    // One budget covers all subtables together: once it runs out, the remaining subtables add
    // nothing.
    size_t budget = kMaxTrueTypeCmapEntries;
    for (TPDFTTEncodingRecord& record : m_encodings)
        ReadCmapSubtable(table, record, budget);
}

void TPDFTrueTypeParser::ReadCmapSubtable(std::span<const uint8_t> cmap,
                                          TPDFTTEncodingRecord& record, size_t& budget) const
{
    TSfntReader reader(cmap, record.Offset);
    // The reader clamps the offset by itself; this check keeps a subtable starting beyond cmap
    // from being read as zeros.
    if (record.Offset >= cmap.size())
        return;
    const size_t start = record.Offset;
    record.Format = reader.U16();
    // Returns false once the shared budget is spent, which ends this subtable. Glyph ids beyond 16
    // bits are recorded as glyph 0.
    auto add = [&](uint32_t code, uint32_t glyph) {
        if (budget == 0)
            return false;
        --budget;
        record.Codes.push_back(code);
        record.Glyphs.push_back(glyph <= 0xFFFF ? static_cast<uint16_t>(glyph) : 0);
        return true;
    };

    if (record.Format == 12) {
        // Segmented coverage (32-bit codes): reserved, length, language, numGroups, groups.
        reader.Skip(2);
        reader.Skip(4);
        record.Language = reader.U32();
        const uint32_t groups = reader.U32();
        for (uint32_t g = 0; g < groups && reader.Remaining() >= 12; ++g) {
            const uint32_t first = reader.U32();
            const uint32_t last = reader.U32();
            const uint32_t glyph = reader.U32();
            // A 64-bit counter keeps a group ending at 0xFFFFFFFF from wrapping, and a group with
            // first > last adds nothing. For example, first 0x41, last 0x43 and glyph 10 map 0x41
            // to 10, 0x42 to 11 and 0x43 to 12.
            for (uint64_t code = first; code <= last; ++code)
                if (!add(static_cast<uint32_t>(code), glyph + static_cast<uint32_t>(code - first)))
                    return;
        }
        return;
    }

    // Formats 0, 4 and 6 share a 16-bit length and language after the format; any other format
    // records its number but no codes.
    const uint16_t length = reader.U16();
    record.Language = reader.U16();
    if (record.Format == 0) {
        // Format 0 holds 256 one-byte glyph ids; on a truncated table the missing codes get glyph
        // 0.
        for (uint32_t code = 0; code < 256; ++code)
            if (!add(code, reader.U8()))
                return;
    } else if (record.Format == 4) {
        // The stored value is twice the segment count.
        const size_t segCount = reader.U16() / 2;
        reader.Skip(6); // searchRange, entrySelector, rangeShift
        std::vector<uint16_t> endCode(segCount), startCode(segCount), idRangeOffset(segCount);
        std::vector<int16_t> idDelta(segCount);
        for (uint16_t& v : endCode)
            v = reader.U16();
        reader.Skip(2); // reservedPad
        for (uint16_t& v : startCode)
            v = reader.U16();
        for (int16_t& v : idDelta)
            v = reader.S16();
        for (uint16_t& v : idRangeOffset)
            v = reader.U16();
        // The glyph index array fills the rest of the subtable. Large subtables are known to
        // carry a length that wrapped at 16 bits; then the array runs to the end of cmap.
        const size_t arrayStart = reader.Position();
        size_t arrayEnd = start + length;
        if (arrayEnd < arrayStart || length == 0)
            arrayEnd = cmap.size();
        arrayEnd = std::min(arrayEnd, cmap.size());
        const size_t arrayCount = arrayEnd > arrayStart ? (arrayEnd - arrayStart) / 2 : 0;
        for (size_t s = 0; s < segCount; ++s) {
            // Any segment ending at 0xFFFF is skipped, including the closing segment the format
            // requires. So is a segment whose end precedes its start.
            if (endCode[s] == 0xFFFF || endCode[s] < startCode[s])
                continue;
            for (uint32_t code = startCode[s]; code <= endCode[s]; ++code) {
                uint32_t glyph = 0;
                if (idRangeOffset[s] == 0) {
                    // The delta is applied modulo 65536: code 0x41 with idDelta -29 gives glyph
                    // 36.
                    glyph = (code + static_cast<uint32_t>(idDelta[s])) & 0xFFFF;
                } else {
                    // idRangeOffset counts from its own position in the idRangeOffset array.
                    const int64_t index = int64_t(idRangeOffset[s] / 2) + (code - startCode[s]) -
                                          int64_t(segCount - s);
                    // An index outside the array maps the code to glyph 0.
                    if (index >= 0 && size_t(index) < arrayCount) {
                        TSfntReader at(cmap, arrayStart + size_t(index) * 2);
                        glyph = at.U16();
                        // A glyph 0 found in the array stays 0; only other ids get the delta.
                        if (glyph != 0)
                            glyph = (glyph + static_cast<uint32_t>(idDelta[s])) & 0xFFFF;
                    }
                }
                if (!add(code, glyph))
                    return;
            }
        }
    } else if (record.Format == 6) {
        // Format 6 holds a run of entryCount consecutive codes from firstCode, with one 16-bit
        // glyph id each, cut short where the data ends.
        const uint32_t firstCode = reader.U16();
        const uint32_t entryCount = reader.U16();
        for (uint32_t k = 0; k < entryCount && !reader.AtEnd(); ++k)
            if (!add(firstCode + k, reader.U16()))
                return;
    }
}

void TPDFTrueTypeParser::ReadHhea()
{
    const std::span<const uint8_t> table = TableData("hhea");
    if (table.empty())
        return;
    TSfntReader reader(table);
    // A version other than 1.0 leaves hhea as Clear left it.
    if (reader.U32() != kVersion1)
        return;
    const int32_t upem = UnitsPerEm();
    m_hhea.Ascender = PerMille(reader.S16(), upem);
    m_hhea.Descender = PerMille(reader.S16(), upem);
    m_hhea.LineGap = PerMille(reader.S16(), upem);
    m_hhea.AdvanceWidthMax = PerMille(reader.U16(), upem);
    m_hhea.MinLeftSideBearing = PerMille(reader.S16(), upem);
    m_hhea.MinRightSideBearing = PerMille(reader.S16(), upem);
    m_hhea.XMaxExtent = PerMille(reader.S16(), upem);
    // The caret values are stored unscaled, unlike the metrics above.
    m_hhea.CaretSlopeRise = reader.S16();
    m_hhea.CaretSlopeRun = reader.S16();
    m_hhea.CaretOffset = reader.S16();
    reader.Skip(10); // four reserved values, metricDataFormat
    m_hhea.NumberOfHMetrics = reader.U16();
}

void TPDFTrueTypeParser::ReadHmtx()
{
    const std::span<const uint8_t> table = TableData("hmtx");
    if (table.empty() || m_hhea.NumberOfHMetrics <= 0)
        return;
    TSfntReader reader(table);
    // One record of advance and side bearing for each of the first NumberOfHMetrics glyphs; a
    // short table gives width 0 for the missing ones.
    m_advanceWidths.resize(static_cast<size_t>(m_hhea.NumberOfHMetrics));
    for (int32_t& width : m_advanceWidths) {
        width = PerMille(reader.U16(), UnitsPerEm());
        reader.Skip(2); // lsb
    }
}

int32_t TPDFTrueTypeParser::AdvanceWidth(int32_t glyphIndex) const
{
    // When no hmtx widths were read, every glyph gets 750.
    if (m_advanceWidths.empty())
        return 750;
    if (glyphIndex >= 0 && size_t(glyphIndex) < m_advanceWidths.size())
        return m_advanceWidths[size_t(glyphIndex)];
    // Glyphs past the last record, and negative indexes, take the last advance width, as hmtx lets
    // a monospaced tail share it.
    return m_advanceWidths.back();
}

int32_t TPDFTrueTypeParser::FindEncoding(uint16_t platformID, uint16_t encodingID) const
{
    // Searched from the end, so when several records share a platform and encoding, the last one
    // is returned.
    for (size_t i = m_encodings.size(); i-- > 0;)
        if (m_encodings[i].PlatformID == platformID && m_encodings[i].EncodingID == encodingID)
            return static_cast<int32_t>(i);
    return -1;
}

const TPDFTTEncodingRecord& TPDFTrueTypeParser::GetEncoding(int32_t index) const
{
    // A static empty record gives a reference that stays valid even for a bad index.
    static const TPDFTTEncodingRecord kEmpty;
    if (index < 0 || size_t(index) >= m_encodings.size())
        return kEmpty;
    return m_encodings[size_t(index)];
}

const std::string& TPDFTrueTypeParser::GlyphName(int32_t index) const
{
    static const std::string kEmpty;
    if (index < 0 || size_t(index) >= m_glyphNames.size())
        return kEmpty;
    return m_glyphNames[size_t(index)];
}

int32_t TPDFTrueTypeParser::GlyphIndexByName(std::string_view name) const
{
    const auto found = m_glyphByName.find(name);
    return found == m_glyphByName.end() ? -1 : found->second;
}

TPDFTTglyfTable TPDFTrueTypeParser::GetGlyph(int32_t index) const
{
    TPDFTTglyfTable glyph;
    // m_loca is empty when loca was missing, so it is checked besides the glyph count.
    if (index < 0 || index >= m_numGlyphs || size_t(index) + 1 >= m_loca.size())
        return glyph;
    const uint32_t begin = m_loca[size_t(index)];
    const uint32_t end = m_loca[size_t(index) + 1];
    // A decreasing pair of offsets is treated the same way.
    if (end <= begin)
        return glyph; // equal offsets: a glyph without outline (a space)
    // The glyf table is looked up again at each call; offsets beyond it give an empty span and so
    // an empty glyph.
    const std::span<const uint8_t> data = Slice(TableData("glyf"), begin, end - begin);
    if (data.empty())
        return glyph;
    TSfntReader reader(data);
    const int16_t contours = reader.S16();
    glyph.XMin = reader.S16();
    glyph.YMin = reader.S16();
    glyph.XMax = reader.S16();
    glyph.YMax = reader.S16();
    // A positive contour count means a simple glyph; zero and negative counts are both read as
    // composite.
    if (contours > 0) {
        glyph.ContourCount = contours;
        DecodeSimpleGlyph(data, glyph);
    } else {
        DecodeCompositeGlyph(data, glyph);
    }
    return glyph;
}

void TPDFTrueTypeParser::DecodeSimpleGlyph(std::span<const uint8_t> data,
                                           TPDFTTglyfTable& glyph) const
{
    // Position 10 skips the five 16-bit header fields that GetGlyph has already read.
    TSfntReader reader(data, 10);
    glyph.EndPoints.resize(static_cast<size_t>(glyph.ContourCount));
    for (uint16_t& endPoint : glyph.EndPoints)
        endPoint = reader.U16();
    // The instruction length is read first, then that many bytes are skipped.
    reader.Skip(reader.U16()); // instructions
    // The last end point gives the point count, at most 65536 since end points are 16-bit;
    // out-of-order end points are dealt with when contours are built.
    const size_t pointCount = size_t(glyph.EndPoints.back()) + 1;

    // Flags, with bit 3 announcing a repeat count byte; never more than the points.
    glyph.Flags.reserve(pointCount);
    // Each pass adds at least one flag, and reads past the end give flag 0, so the loop ends even
    // on truncated data.
    while (glyph.Flags.size() < pointCount) {
        const uint8_t flag = reader.U8();
        glyph.Flags.push_back(flag);
        if (flag & 0x08) {
            // Repeats are clipped: with 10 points and 8 flags after the push, a repeat byte of 5
            // adds only 2 flags.
            const size_t repeat = std::min<size_t>(reader.U8(), pointCount - glyph.Flags.size());
            glyph.Flags.insert(glyph.Flags.end(), repeat, flag);
        }
    }

    // Coordinates: x for all points, then y. Short vectors are one byte with the sign in the
    // "same or positive" bit; otherwise that bit means "repeat the previous coordinate".
    glyph.Points.resize(pointCount);
    auto readAxis = [&](uint8_t shortBit, uint8_t sameBit, int32_t TPDFTTPoint::*axis) {
        // Deltas are summed into absolute values. For example, x flags 0x12 with byte 5 and then
        // 0x02 with byte 3 give x = 5, then 2. A flag with neither bit adds a signed 16-bit delta,
        // and one with only the same bit repeats the value.
        int32_t value = 0;
        for (size_t i = 0; i < pointCount; ++i) {
            const uint8_t flag = glyph.Flags[i];
            if (flag & shortBit) {
                const int32_t delta = reader.U8();
                value += (flag & sameBit) ? delta : -delta;
            } else if (!(flag & sameBit)) {
                value += reader.S16();
            }
            glyph.Points[i].*axis = value;
        }
    };
    // All x coordinates are read before any y, as glyf stores them.
    readAxis(0x02, 0x10, &TPDFTTPoint::X);
    readAxis(0x04, 0x20, &TPDFTTPoint::Y);
}

void TPDFTrueTypeParser::DecodeCompositeGlyph(std::span<const uint8_t> data,
                                              TPDFTTglyfTable& glyph) const
{
    using namespace TTComponentFlags;
    // Set to 0 whatever count was stored, which makes AppendGlyph walk the components instead of
    // contours.
    glyph.ContourCount = 0;
    TSfntReader reader(data, 10);
    // A component needs at least its flags and glyph index inside the glyph's data: a header
    // alone (a zero-contour glyph without components) draws nothing.
    while (reader.Remaining() >= 4 &&
           glyph.Components.size() < static_cast<size_t>(kMaxTrueTypeComponents)) {
        TPDFTTComponent component;
        component.Flags = reader.U16();
        component.GlyphIndex = reader.U16();
        // The arguments are two signed words or two signed bytes; AppendGlyph uses them as offsets
        // only when kArgsAreXYValues is set.
        if (component.Flags & kArg1And2AreWords) {
            component.Argument1 = reader.S16();
            component.Argument2 = reader.S16();
        } else {
            component.Argument1 = reader.S8();
            component.Argument2 = reader.S8();
        }
        // Only one scale form is read, tested in this order; without any of them, the component
        // keeps the scales it was constructed with.
        if (component.Flags & kWeHaveAScale) {
            component.XScale = component.YScale = reader.F2Dot14();
        } else if (component.Flags & kWeHaveAnXAndYScale) {
            component.XScale = reader.F2Dot14();
            component.YScale = reader.F2Dot14();
        } else if (component.Flags & kWeHaveATwoByTwo) {
            component.XScale = reader.F2Dot14();
            component.Scale01 = reader.F2Dot14();
            component.Scale10 = reader.F2Dot14();
            component.YScale = reader.F2Dot14();
        }
        glyph.Components.push_back(component);
        // A component without kMoreComponents is the last one; the loop also stops at the
        // component bound or when fewer than 4 bytes remain.
        if (!(component.Flags & kMoreComponents))
            break;
    }
}

} // namespace lumora
