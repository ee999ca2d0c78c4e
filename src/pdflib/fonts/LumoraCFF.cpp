#include "LumoraCFF.h"

#include "LumoraCFFTables.h"
#include "LumoraFontLimits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

namespace lumora {

namespace {

using TBytesView = std::span<const uint8_t>;

uint32_t ReadBig(TBytesView data, size_t at, size_t size)
{
    uint32_t v = 0;
    for (size_t i = 0; i < size; ++i)
        v = v << 8 | data[at + i];
    return v;
}

/// Bytes of `data` from `at`, empty when `at` lies beyond it.
TBytesView From(TBytesView data, double at)
{
    if (!(at >= 0) || at >= static_cast<double>(data.size()))
        return {};
    return data.subspan(static_cast<size_t>(at));
}

/// An INDEX (Technical Note 5176, section 5) at the start of `data`. `end` becomes the size of
/// the whole INDEX. A malformed INDEX gives the objects read before the fault.
std::vector<TBytesView> ReadIndex(TBytesView data, size_t* end = nullptr)
{
    std::vector<TBytesView> items;
    if (end)
        *end = std::min<size_t>(2, data.size());
    if (data.size() < 2)
        return items;
    const size_t count = ReadBig(data, 0, 2);
    if (count == 0)
        return items;
    if (data.size() < 3)
        return items;
    const size_t offSize = data[2];
    if (offSize < 1 || offSize > 4)
        return items;
    const size_t offsetsEnd = 3 + (count + 1) * offSize;
    if (offsetsEnd > data.size())
        return items;
    const size_t base = offsetsEnd - 1; // offsets count from 1
    items.reserve(std::min(count, kMaxFontProgramGlyphs));
    size_t previous = ReadBig(data, 3, offSize);
    for (size_t i = 1; i <= count && items.size() < kMaxFontProgramGlyphs; ++i) {
        const size_t next = ReadBig(data, 3 + i * offSize, offSize);
        if (previous < 1 || next < previous || base + next > data.size())
            break;
        items.push_back(data.subspan(base + previous, next - previous));
        previous = next;
        if (end)
            *end = base + next;
    }
    return items;
}

/// A DICT (Technical Note 5176, section 4): operator (12 x as 1200 + x) to its operands.
using TDict = std::map<int, std::vector<double>>;

double ReadReal(TBytesView data, size_t& at)
{
    std::string text;
    bool done = false;
    while (!done && at < data.size() && text.size() < 64) {
        const uint8_t b = data[at++];
        for (int nibble : {b >> 4, b & 15}) {
            if (nibble <= 9)
                text.push_back(static_cast<char>('0' + nibble));
            else if (nibble == 10)
                text.push_back('.');
            else if (nibble == 11)
                text.push_back('E');
            else if (nibble == 12)
                text.append("E-");
            else if (nibble == 14)
                text.push_back('-');
            else if (nibble == 15) {
                done = true;
                break;
            }
        }
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    return ec == std::errc() && std::isfinite(value) ? value : 0;
}

TDict ReadDict(TBytesView data)
{
    TDict dict;
    std::vector<double> operands;
    size_t at = 0;
    while (at < data.size()) {
        const int b0 = data[at++];
        double value = 0;
        if (b0 <= 21) {
            int op = b0;
            if (b0 == 12) {
                if (at >= data.size())
                    break;
                op = 1200 + data[at++];
            }
            dict[op] = std::move(operands);
            operands.clear();
            continue;
        }
        if (b0 == 28) {
            if (data.size() - at < 2)
                break;
            value = static_cast<int16_t>(ReadBig(data, at, 2));
            at += 2;
        } else if (b0 == 29) {
            if (data.size() - at < 4)
                break;
            value = static_cast<int32_t>(ReadBig(data, at, 4));
            at += 4;
        } else if (b0 == 30) {
            value = ReadReal(data, at);
        } else if (b0 >= 32 && b0 <= 246) {
            value = b0 - 139;
        } else if (b0 >= 247 && b0 <= 254) {
            if (at >= data.size())
                break;
            const int b1 = data[at++];
            value = b0 <= 250 ? (b0 - 247) * 256 + b1 + 108 : -(b0 - 251) * 256 - b1 - 108;
        } else {
            continue; // reserved
        }
        if (operands.size() < kMaxCffDictOperands)
            operands.push_back(value);
    }
    return dict;
}

double Number(const TDict& dict, int op, double fallback, size_t index = 0)
{
    const auto found = dict.find(op);
    if (found == dict.end() || found->second.size() <= index)
        return fallback;
    return found->second[index];
}

/// The "CFF " table of an OpenType font, or empty.
TBytesView OpenTypeCffTable(TBytesView data)
{
    if (data.size() < 12)
        return {};
    const size_t tables = std::min<size_t>(ReadBig(data, 4, 2), kMaxTrueTypeTables);
    for (size_t i = 0; i < tables && 12 + (i + 1) * 16 <= data.size(); ++i) {
        const size_t record = 12 + i * 16;
        if (ReadBig(data, record, 4) != 0x43464620) // "CFF "
            continue;
        const size_t offset = ReadBig(data, record + 8, 4);
        const size_t length = ReadBig(data, record + 12, 4);
        if (offset >= data.size())
            return {};
        return data.subspan(offset, std::min(length, data.size() - offset));
    }
    return {};
}

/// Composes two affine matrices: `first` applies before `then`.
std::array<double, 6> Multiply(const std::array<double, 6>& m, const std::array<double, 6>& n)
{
    return {m[0] * n[0] + m[1] * n[2],        m[0] * n[1] + m[1] * n[3],
            m[2] * n[0] + m[3] * n[2],        m[2] * n[1] + m[3] * n[3],
            m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

bool ReadMatrix(const TDict& dict, std::array<double, 6>& matrix)
{
    const auto found = dict.find(1207);
    if (found == dict.end() || found->second.size() != 6)
        return false;
    std::copy(found->second.begin(), found->second.end(), matrix.begin());
    return true;
}

} // namespace

bool TCFFFont::Load(std::span<const uint8_t> data)
{
    m_data.assign(data.begin(), data.end());
    TBytesView cff(m_data);
    if (cff.size() >= 4 && ReadBig(cff, 0, 4) == 0x4F54544F) // "OTTO"
        cff = OpenTypeCffTable(cff);
    return LoadCff(cff);
}

bool TCFFFont::LoadCff(TBytesView cff)
{
    if (cff.size() < 4 || cff[0] != 1)
        return false; // CFF2 and other major versions are not read
    size_t size = 0;
    TBytesView at = From(cff, cff[2]);
    const std::vector<TBytesView> names = ReadIndex(at, &size);
    at = From(at, static_cast<double>(size));
    const std::vector<TBytesView> topDicts = ReadIndex(at, &size);
    at = From(at, static_cast<double>(size));
    const std::vector<TBytesView> stringItems = ReadIndex(at, &size);
    at = From(at, static_cast<double>(size));
    m_globalSubrs = ReadIndex(at, &size);
    if (topDicts.empty())
        return false;
    std::vector<std::string_view> strings;
    for (TBytesView s : stringItems)
        strings.emplace_back(reinterpret_cast<const char*>(s.data()), s.size());

    const TDict top = ReadDict(topDicts.front()); // a font set: the first font is used
    m_cidKeyed = top.count(1230) != 0;
    std::array<double, 6> matrix{};
    if (ReadMatrix(top, matrix))
        m_fontMatrix = matrix;
    m_charStrings = ReadIndex(From(cff, Number(top, 17, -1)));
    if (m_charStrings.empty())
        return false;
    ReadCharset(cff, Number(top, 15, 0), strings);
    if (m_cidKeyed) {
        ReadFDSelect(cff, Number(top, 1237, -1));
        for (TBytesView fd : ReadIndex(From(cff, Number(top, 1236, -1)))) {
            if (m_fontDicts.size() >= kMaxCffFontDicts)
                break;
            const TDict dict = ReadDict(fd);
            TFontDict font;
            if (ReadMatrix(dict, font.Matrix)) {
                // A Font DICT's matrix combines with the Top DICT's (Technical Note 5176,
                // section 18); the outline is kept in the Top DICT's units.
                std::array<double, 6> combined = font.Matrix;
                if (top.count(1207) != 0) {
                    combined = Multiply(font.Matrix, m_fontMatrix);
                    if (std::fabs(combined[0]) < 1e-5 && std::fabs(combined[3]) < 1e-5)
                        combined = font.Matrix; // both gave the em scale: count it once
                }
                const std::array<double, 6> inverse = [&] {
                    const double a = m_fontMatrix[0], d = m_fontMatrix[3];
                    return std::array<double, 6>{a != 0 ? 1 / a : 1, 0, 0,
                                                 d != 0 ? 1 / d : 1, 0, 0};
                }();
                font.Matrix = Multiply(combined, inverse);
                font.HasMatrix = true;
            }
            ReadPrivate(cff, Number(dict, 18, 0, 0), Number(dict, 18, -1, 1), font);
            m_fontDicts.push_back(std::move(font));
        }
    } else {
        ReadEncoding(cff, Number(top, 16, 0));
    }
    if (m_fontDicts.empty()) {
        m_fontDicts.emplace_back();
        ReadPrivate(cff, Number(top, 18, 0, 0), Number(top, 18, -1, 1), m_fontDicts.back());
    }
    return true;
}

void TCFFFont::ReadPrivate(TBytesView cff, double size, double offset, TFontDict& font)
{
    TBytesView data = From(cff, offset);
    if (!(size >= 0) || data.empty())
        return;
    data = data.first(std::min(data.size(), static_cast<size_t>(std::min(size, 1e9))));
    const TDict dict = ReadDict(data);
    font.DefaultWidthX = Number(dict, 20, 0);
    font.NominalWidthX = Number(dict, 21, 0);
    const double subrs = Number(dict, 19, -1);
    if (subrs > 0)
        font.Subrs = ReadIndex(From(cff, offset + subrs));
}

std::string TCFFFont::SidString(double sid, const std::vector<std::string_view>& strings) const
{
    if (!(sid >= 0))
        return {};
    if (sid < kCffStandardStringCount)
        return std::string(CffStandardString(static_cast<int32_t>(sid)));
    const double index = sid - kCffStandardStringCount;
    if (index < static_cast<double>(strings.size()))
        return std::string(strings[static_cast<size_t>(index)]);
    return {};
}

void TCFFFont::ReadCharset(TBytesView cff, double offset,
                           const std::vector<std::string_view>& strings)
{
    const size_t glyphs = m_charStrings.size();
    m_charset.assign(glyphs, 0);
    if (offset <= 2) {
        // Predefined charsets: ISOAdobe gives glyph i the SID i; Expert and ExpertSubset list
        // their SIDs. Glyphs beyond a predefined charset keep .notdef.
        const std::span<const uint16_t> predefined = offset == 1   ? CffExpertCharset()
                                                     : offset == 2 ? CffExpertSubsetCharset()
                                                                   : std::span<const uint16_t>();
        for (size_t i = 1; i < glyphs; ++i)
            m_charset[i] = offset < 1 ? static_cast<uint16_t>(std::min<size_t>(i, 0xFFFF))
                           : i < predefined.size() ? predefined[i]
                                                   : 0;
    } else {
        TBytesView data = From(cff, offset);
        size_t at = 1, glyph = 1;
        const int format = data.empty() ? -1 : data[0];
        while (glyph < glyphs) {
            if (format == 0) {
                if (data.size() - at < 2)
                    break;
                m_charset[glyph++] = static_cast<uint16_t>(ReadBig(data, at, 2));
                at += 2;
            } else if (format == 1 || format == 2) {
                const size_t countSize = format == 1 ? 1 : 2;
                if (data.size() - at < 2 + countSize)
                    break;
                uint32_t first = ReadBig(data, at, 2);
                const uint32_t left = ReadBig(data, at + 2, countSize);
                at += 2 + countSize;
                for (uint32_t i = 0; i <= left && glyph < glyphs; ++i)
                    m_charset[glyph++] = static_cast<uint16_t>(first++);
            } else {
                break;
            }
        }
    }
    m_names.resize(glyphs);
    m_nameToGlyph.reserve(glyphs);
    for (size_t i = 0; i < glyphs; ++i) {
        m_names[i] = m_cidKeyed
                         ? "CID:" + std::to_string(m_charset[i])
                         : (i == 0 ? std::string(".notdef") : SidString(m_charset[i], strings));
        m_nameToGlyph.try_emplace(m_names[i], static_cast<int32_t>(i));
    }
}

void TCFFFont::ReadEncoding(TBytesView cff, double offset)
{
    if (offset == 0) {
        for (int code = 0; code < 256; ++code)
            m_encoding[code] = std::string(StandardEncodingName(code));
        return;
    }
    if (offset == 1) {
        for (int code = 0; code < 256; ++code)
            if (const int32_t sid = ExpertEncodingSid(code); sid != 0)
                m_encoding[code] = std::string(CffStandardString(sid));
        return;
    }
    TBytesView data = From(cff, offset);
    if (data.size() < 2)
        return;
    m_encoding.fill(".notdef");
    const int format = data[0] & 0x7F;
    const size_t count = data[1];
    size_t at = 2;
    size_t glyph = 1;
    const auto assign = [&](size_t code, size_t g) {
        if (code < 256 && g < m_names.size())
            m_encoding[code] = m_names[g];
    };
    if (format == 0) {
        for (size_t i = 0; i < count && at < data.size(); ++i)
            assign(data[at++], glyph++);
    } else if (format == 1) {
        for (size_t i = 0; i < count && data.size() - at >= 2; ++i, at += 2)
            for (size_t c = data[at]; c <= size_t(data[at]) + data[at + 1]; ++c)
                assign(c, glyph++);
    } else {
        return;
    }
    if ((data[0] & 0x80) != 0 && at < data.size()) {
        // Supplements: further codes for glyphs named by SID (section 12).
        const size_t supplements = data[at++];
        for (size_t i = 0; i < supplements && data.size() - at >= 3; ++i, at += 3) {
            const uint16_t sid = static_cast<uint16_t>(ReadBig(data, at + 1, 2));
            const auto glyphOf = std::find(m_charset.begin(), m_charset.end(), sid);
            if (glyphOf != m_charset.end())
                assign(data[at], static_cast<size_t>(glyphOf - m_charset.begin()));
        }
    }
}

void TCFFFont::ReadFDSelect(TBytesView cff, double offset)
{
    TBytesView data = From(cff, offset);
    const size_t glyphs = m_charStrings.size();
    m_fdSelect.assign(glyphs, 0);
    if (data.empty())
        return;
    if (data[0] == 0) {
        for (size_t i = 0; i < glyphs && i + 1 < data.size(); ++i)
            m_fdSelect[i] = data[i + 1];
    } else if (data[0] == 3 && data.size() >= 5) {
        const size_t ranges = ReadBig(data, 1, 2);
        size_t at = 3;
        for (size_t r = 0; r < ranges && data.size() - at >= 5; ++r, at += 3) {
            const size_t first = ReadBig(data, at, 2);
            const uint8_t fd = data[at + 2];
            const size_t next = std::min<size_t>(ReadBig(data, at + 3, 2), glyphs);
            for (size_t g = first; g < next; ++g)
                m_fdSelect[g] = fd;
        }
    }
}

int32_t TCFFFont::FindGlyph(std::string_view name) const
{
    if (name.empty())
        return -1;
    const auto found = m_nameToGlyph.find(std::string(name));
    if (found != m_nameToGlyph.end())
        return found->second;
    if (name.substr(0, 4) != "GID:")
        return -1;
    const auto cid = m_nameToGlyph.find("CID:" + std::string(name.substr(4)));
    if (cid != m_nameToGlyph.end())
        return cid->second;
    // A name-keyed program under a CIDFont: its CIDs are glyph indices (ISO 32000-1, 9.7.4.2).
    uint32_t index = 0;
    const std::string_view digits = name.substr(4);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (m_cidKeyed || ec != std::errc() || end != digits.data() + digits.size() ||
        index >= m_charStrings.size())
        return -1;
    return static_cast<int32_t>(index);
}

std::string TCFFFont::GlyphName(int32_t glyphIndex) const
{
    if (glyphIndex < 0 || static_cast<size_t>(glyphIndex) >= m_names.size())
        return {};
    return m_names[static_cast<size_t>(glyphIndex)];
}

int32_t TCFFFont::FontDictOf(int32_t glyphIndex) const
{
    if (glyphIndex < 0 || static_cast<size_t>(glyphIndex) >= m_fdSelect.size())
        return 0;
    const int32_t fd = m_fdSelect[static_cast<size_t>(glyphIndex)];
    return static_cast<size_t>(fd) < m_fontDicts.size() ? fd : 0;
}

size_t TCFFFont::LocalSubrCount(int32_t fontDict) const
{
    if (fontDict < 0 || static_cast<size_t>(fontDict) >= m_fontDicts.size())
        return 0;
    return m_fontDicts[static_cast<size_t>(fontDict)].Subrs.size();
}

bool TCFFFont::Build(int32_t glyphIndex, TGlyphOutline& outline, int depth) const
{
    if (glyphIndex < 0 || static_cast<size_t>(glyphIndex) >= m_charStrings.size() ||
        m_fontDicts.empty())
        return false;
    const TFontDict& font = m_fontDicts[static_cast<size_t>(FontDictOf(glyphIndex))];
    TType2Environment environment;
    environment.GlobalSubrs = &m_globalSubrs;
    environment.LocalSubrs = &font.Subrs;
    environment.DefaultWidthX = font.DefaultWidthX;
    environment.NominalWidthX = font.NominalWidthX;
    TCharstringResult result;
    TGlyphOutline own;
    InterpretType2Charstring(m_charStrings[static_cast<size_t>(glyphIndex)], environment, own,
                             result);
    const std::array<double, 6>& m = font.Matrix;
    if (font.HasMatrix)
        outline.Append(own, m[0], m[1], m[2], m[3], m[4], m[5]);
    else
        outline.Append(own, 1, 0, 0, 1, 0, 0);
    outline.AdvanceX = result.Width * (font.HasMatrix ? m[0] : 1);
    if (result.Seac && depth == 0) {
        // endchar with four operands: the base and accent of StandardEncoding (Technical Note
        // 5177, appendix C), the accent's origin at (adx, ady).
        const double width = outline.AdvanceX;
        TGlyphOutline base, accent;
        if (Build(FindGlyph(StandardEncodingName(result.BaseCode)), base, depth + 1))
            outline.Append(base, 1, 0, 0, 1, 0, 0);
        if (Build(FindGlyph(StandardEncodingName(result.AccentCode)), accent, depth + 1))
            outline.Append(accent, 1, 0, 0, 1, result.AccentX, result.AccentY);
        outline.AdvanceX = width;
    }
    return true;
}

bool TCFFFont::BuildGlyph(int32_t glyphIndex, TGlyphOutline& outline) const
{
    return Build(glyphIndex, outline, 0);
}

} // namespace lumora
