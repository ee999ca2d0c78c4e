#pragma once

// Small TrueType fonts built in a test. A TTrueTypeBuilder holds raw glyf records, advance
// widths, cmap subtables and post names, and writes a complete sfnt with head, hhea, maxp,
// hmtx, loca (long offsets), glyf, cmap and post. Tables can be replaced or added raw to make
// broken fonts; the output can be cut to make truncated ones. Checksums are left 0.
//
//   TTrueTypeBuilder font;
//   font.UnitsPerEm = 2048;
//   font.AddGlyph(TTrueTypeBuilder::SimpleGlyph({{{0, 0, true}, {100, 0, true}, {0, 100, true}}}),
//                 1229);
//   font.AddCmap(3, 1, TTrueTypeBuilder::CmapFormat4({{0x41, 1}}));
//   std::string bytes = font.Build();

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace lumora::test {

inline void PutU8(std::string& out, uint32_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
}
inline void PutU16(std::string& out, uint32_t v)
{
    PutU8(out, v >> 8);
    PutU8(out, v);
}
inline void PutU32(std::string& out, uint32_t v)
{
    PutU16(out, v >> 16);
    PutU16(out, v);
}

class TTrueTypeBuilder
{
  public:
    struct TPoint
    {
        int X = 0;
        int Y = 0;
        bool OnCurve = true;
    };
    using TContour = std::vector<TPoint>;

    struct TComponent
    {
        uint16_t Glyph = 0;
        int Arg1 = 0;
        int Arg2 = 0;
        uint16_t Flags = 0x0002 | 0x0001; ///< ARGS_ARE_XY_VALUES, ARG_1_AND_2_ARE_WORDS
        std::vector<double> Scales;       ///< 0, 1 (WE_HAVE_A_SCALE), 2 or 4 values
    };

    uint16_t UnitsPerEm = 1000;
    int16_t IndexToLocFormat = 1;
    uint32_t SfntVersion = 0x00010000;

    /// Adds a glyph record (raw glyf bytes; empty for a glyph without outline).
    void AddGlyph(std::string record, uint16_t advance = 500)
    {
        m_glyphs.push_back(std::move(record));
        m_advances.push_back(advance);
    }
    void AddCmap(uint16_t platform, uint16_t encoding, std::string subtable)
    {
        m_cmaps.push_back({platform, encoding, std::move(subtable)});
    }
    /// post format 2 with these names (standard Macintosh names are written as custom ones).
    void SetPostNames(std::vector<std::string> names) { m_postNames = std::move(names); }
    /// Replaces (or adds) a table by its raw bytes; an empty string drops the table.
    void SetTable(const std::string& tag, std::string bytes)
    {
        m_overrides[tag] = std::move(bytes);
    }
    /// Writes only the first `count` hmtx records (numberOfHMetrics).
    void SetHMetricsCount(uint16_t count) { m_hmetrics = count; }

    /// A simple glyph without flag compression: 16-bit coordinate deltas.
    static std::string SimpleGlyph(const std::vector<TContour>& contours)
    {
        std::string out;
        int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
        bool first = true;
        for (const TContour& c : contours)
            for (const TPoint& p : c) {
                xMin = first ? p.X : std::min(xMin, p.X);
                yMin = first ? p.Y : std::min(yMin, p.Y);
                xMax = first ? p.X : std::max(xMax, p.X);
                yMax = first ? p.Y : std::max(yMax, p.Y);
                first = false;
            }
        PutU16(out, static_cast<uint16_t>(contours.size()));
        PutU16(out, static_cast<uint16_t>(xMin));
        PutU16(out, static_cast<uint16_t>(yMin));
        PutU16(out, static_cast<uint16_t>(xMax));
        PutU16(out, static_cast<uint16_t>(yMax));
        int end = -1;
        for (const TContour& c : contours) {
            end += static_cast<int>(c.size());
            PutU16(out, static_cast<uint16_t>(end));
        }
        PutU16(out, 0); // instructionLength
        std::vector<TPoint> all;
        for (const TContour& c : contours)
            all.insert(all.end(), c.begin(), c.end());
        for (const TPoint& p : all)
            PutU8(out, p.OnCurve ? 1 : 0);
        int last = 0;
        for (const TPoint& p : all) {
            PutU16(out, static_cast<uint16_t>(p.X - last));
            last = p.X;
        }
        last = 0;
        for (const TPoint& p : all) {
            PutU16(out, static_cast<uint16_t>(p.Y - last));
            last = p.Y;
        }
        return out;
    }

    static std::string CompositeGlyph(const std::vector<TComponent>& components)
    {
        std::string out;
        PutU16(out, 0xFFFF); // numberOfContours -1
        for (int i = 0; i < 4; ++i)
            PutU16(out, 0);
        for (size_t i = 0; i < components.size(); ++i) {
            const TComponent& c = components[i];
            uint16_t flags = c.Flags;
            if (i + 1 < components.size())
                flags |= 0x0020;
            if (c.Scales.size() == 1)
                flags |= 0x0008;
            else if (c.Scales.size() == 2)
                flags |= 0x0040;
            else if (c.Scales.size() == 4)
                flags |= 0x0080;
            PutU16(out, flags);
            PutU16(out, c.Glyph);
            if (flags & 0x0001) {
                PutU16(out, static_cast<uint16_t>(c.Arg1));
                PutU16(out, static_cast<uint16_t>(c.Arg2));
            } else {
                PutU8(out, static_cast<uint8_t>(c.Arg1));
                PutU8(out, static_cast<uint8_t>(c.Arg2));
            }
            for (double s : c.Scales)
                PutU16(out, static_cast<uint16_t>(static_cast<int16_t>(s * 16384)));
        }
        return out;
    }

    /// Format 0: 256 glyph bytes.
    static std::string CmapFormat0(const std::map<uint8_t, uint8_t>& map)
    {
        std::string out;
        PutU16(out, 0);
        PutU16(out, 262);
        PutU16(out, 0);
        for (int code = 0; code < 256; ++code) {
            const auto it = map.find(static_cast<uint8_t>(code));
            PutU8(out, it == map.end() ? 0 : it->second);
        }
        return out;
    }

    /// Format 4 segments (start, end, idDelta, glyph ids when idRangeOffset is used); the
    /// closing 0xFFFF segment is added.
    struct TSegment
    {
        uint16_t Start = 0;
        uint16_t End = 0;
        int16_t Delta = 0;
        std::vector<uint16_t> GlyphIds; ///< non-empty: idRangeOffset into the glyph array
    };
    static std::string CmapFormat4(std::vector<TSegment> segments)
    {
        segments.push_back({0xFFFF, 0xFFFF, 1, {}});
        const size_t segCount = segments.size();
        std::string ids;
        std::vector<uint16_t> rangeOffsets(segCount, 0);
        size_t idsSoFar = 0;
        for (size_t s = 0; s < segCount; ++s) {
            if (segments[s].GlyphIds.empty())
                continue;
            // Bytes from idRangeOffset[s] to the segment's first glyph id.
            rangeOffsets[s] = static_cast<uint16_t>(2 * (segCount - s) + 2 * idsSoFar);
            for (uint16_t g : segments[s].GlyphIds)
                PutU16(ids, g);
            idsSoFar += segments[s].GlyphIds.size();
        }
        std::string out;
        PutU16(out, 4);
        PutU16(out, static_cast<uint32_t>(16 + 8 * segCount + ids.size()));
        PutU16(out, 0);
        PutU16(out, static_cast<uint32_t>(segCount * 2));
        PutU16(out, 0);
        PutU16(out, 0);
        PutU16(out, 0);
        for (const TSegment& s : segments)
            PutU16(out, s.End);
        PutU16(out, 0);
        for (const TSegment& s : segments)
            PutU16(out, s.Start);
        for (const TSegment& s : segments)
            PutU16(out, static_cast<uint16_t>(s.Delta));
        for (uint16_t r : rangeOffsets)
            PutU16(out, r);
        return out + ids;
    }

    /// Format 4 mapping single codes to glyphs (one segment per code, idDelta).
    static std::string CmapFormat4(const std::map<uint16_t, uint16_t>& map)
    {
        std::vector<TSegment> segments;
        for (const auto& [code, glyph] : map)
            segments.push_back({code, code, static_cast<int16_t>(glyph - code), {}});
        return CmapFormat4(segments);
    }

    static std::string CmapFormat6(uint16_t firstCode, const std::vector<uint16_t>& glyphs)
    {
        std::string out;
        PutU16(out, 6);
        PutU16(out, static_cast<uint32_t>(10 + 2 * glyphs.size()));
        PutU16(out, 0);
        PutU16(out, firstCode);
        PutU16(out, static_cast<uint32_t>(glyphs.size()));
        for (uint16_t g : glyphs)
            PutU16(out, g);
        return out;
    }

    std::string Build() const
    {
        std::map<std::string, std::string> tables;
        const uint16_t numGlyphs = static_cast<uint16_t>(m_glyphs.size());
        const uint16_t hmetrics = m_hmetrics ? m_hmetrics : numGlyphs;

        std::string head;
        PutU32(head, 0x00010000);
        PutU32(head, 0x00010000);
        PutU32(head, 0);
        PutU32(head, 0x5F0F3CF5);
        PutU16(head, 0);
        PutU16(head, UnitsPerEm);
        PutU32(head, 0);
        PutU32(head, 7); // created
        PutU32(head, 0);
        PutU32(head, 9); // modified
        for (int i = 0; i < 4; ++i)
            PutU16(head, 0);
        PutU16(head, 0);
        PutU16(head, 8);
        PutU16(head, 2);
        PutU16(head, static_cast<uint16_t>(IndexToLocFormat));
        PutU16(head, 0);
        tables["head"] = head;

        std::string maxp;
        PutU32(maxp, 0x00005000);
        PutU16(maxp, numGlyphs);
        tables["maxp"] = maxp;

        std::string hhea;
        PutU32(hhea, 0x00010000);
        PutU16(hhea, UnitsPerEm * 8 / 10); // ascender
        PutU16(hhea, static_cast<uint16_t>(-(UnitsPerEm / 5)));
        PutU16(hhea, 0);
        uint16_t widest = 0;
        for (uint16_t a : m_advances)
            widest = std::max(widest, a);
        PutU16(hhea, widest);
        for (int i = 0; i < 3; ++i)
            PutU16(hhea, 0);
        PutU16(hhea, 1);
        PutU16(hhea, 0);
        PutU16(hhea, 0);
        for (int i = 0; i < 5; ++i)
            PutU16(hhea, 0);
        PutU16(hhea, hmetrics);
        tables["hhea"] = hhea;

        std::string hmtx;
        for (size_t i = 0; i < m_advances.size(); ++i) {
            if (i < hmetrics)
                PutU16(hmtx, m_advances[i]);
            PutU16(hmtx, 0);
        }
        tables["hmtx"] = hmtx;

        std::string glyf, loca;
        for (size_t i = 0; i <= m_glyphs.size(); ++i) {
            if (IndexToLocFormat == 0)
                PutU16(loca, static_cast<uint32_t>(glyf.size() / 2));
            else
                PutU32(loca, static_cast<uint32_t>(glyf.size()));
            if (i < m_glyphs.size()) {
                glyf += m_glyphs[i];
                while (glyf.size() % 4)
                    glyf.push_back('\0');
            }
        }
        tables["glyf"] = glyf;
        tables["loca"] = loca;

        if (!m_cmaps.empty()) {
            std::string cmap;
            PutU16(cmap, 0);
            PutU16(cmap, static_cast<uint32_t>(m_cmaps.size()));
            uint32_t offset = static_cast<uint32_t>(4 + 8 * m_cmaps.size());
            std::string bodies;
            for (const TCmap& c : m_cmaps) {
                PutU16(cmap, c.Platform);
                PutU16(cmap, c.Encoding);
                PutU32(cmap, offset + static_cast<uint32_t>(bodies.size()));
                bodies += c.Subtable;
            }
            tables["cmap"] = cmap + bodies;
        }

        std::string post;
        PutU32(post, m_postNames.empty() ? 0x00030000 : 0x00020000);
        for (int i = 0; i < 7; ++i)
            PutU32(post, 0);
        if (!m_postNames.empty()) {
            PutU16(post, static_cast<uint32_t>(m_postNames.size()));
            for (size_t i = 0; i < m_postNames.size(); ++i)
                PutU16(post, static_cast<uint32_t>(258 + i));
            for (const std::string& name : m_postNames) {
                PutU8(post, static_cast<uint32_t>(name.size()));
                post += name;
            }
        }
        tables["post"] = post;

        for (const auto& [tag, bytes] : m_overrides) {
            if (bytes.empty())
                tables.erase(tag);
            else
                tables[tag] = bytes;
        }
        return Assemble(SfntVersion, tables);
    }

    /// An sfnt from raw tables (sorted by tag, 4-byte aligned, checksums 0).
    static std::string Assemble(uint32_t version, const std::map<std::string, std::string>& tables)
    {
        std::string out;
        PutU32(out, version);
        PutU16(out, static_cast<uint32_t>(tables.size()));
        PutU16(out, 0);
        PutU16(out, 0);
        PutU16(out, 0);
        uint32_t offset = static_cast<uint32_t>(12 + 16 * tables.size());
        std::string data;
        for (const auto& [tag, bytes] : tables) {
            out += tag.substr(0, 4);
            PutU32(out, 0);
            PutU32(out, offset + static_cast<uint32_t>(data.size()));
            PutU32(out, static_cast<uint32_t>(bytes.size()));
            data += bytes;
            while (data.size() % 4)
                data.push_back('\0');
        }
        return out + data;
    }

  private:
    struct TCmap
    {
        uint16_t Platform;
        uint16_t Encoding;
        std::string Subtable;
    };
    std::vector<std::string> m_glyphs;
    std::vector<uint16_t> m_advances;
    std::vector<TCmap> m_cmaps;
    std::vector<std::string> m_postNames;
    std::map<std::string, std::string> m_overrides;
    uint16_t m_hmetrics = 0;
};

} // namespace lumora::test
