// The data of mesh shadings (ISO 32000-1, 8.7.4.5.5 to 8.7.4.5.8): free-form and lattice
// triangle meshes, Coons and tensor-product patch meshes.

#include "LumoraRenderLimits.h"
#include "LumoraShading.h"
#include "LumoraStructure.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace lumora {

namespace {

/// Reads big-endian bit fields of up to 32 bits from the data, most significant bit first.
class TBitReader
{
  public:
    explicit TBitReader(std::string_view data) : m_data(data) {}

    bool Read(int bits, uint32_t& value)
    {
        if (bits <= 0 || bits > 32 || Remaining() < uint64_t(bits))
            return false;
        uint64_t v = 0;
        for (int i = 0; i < bits; ++i) {
            const uint8_t byte = uint8_t(m_data[size_t(m_bit >> 3)]);
            v = (v << 1) | ((byte >> (7 - (m_bit & 7))) & 1);
            ++m_bit;
        }
        value = uint32_t(v);
        return true;
    }
    void AlignToByte() { m_bit = (m_bit + 7) & ~uint64_t(7); }
    uint64_t Remaining() const
    {
        const uint64_t total = uint64_t(m_data.size()) * 8;
        return m_bit < total ? total - m_bit : 0;
    }

  private:
    std::string_view m_data;
    uint64_t m_bit = 0;
};

/// One vertex: its position and the values it carries (a function input or colour components).
struct TVertex
{
    double X = 0;
    double Y = 0;
    std::array<double, 32> Values{};
};

class TMeshReader
{
  public:
    TMeshReader(TPDFDictionary* dict, std::string_view data, TPDFShadingColors& colors)
        : m_bits(data), m_colors(colors)
    {
        m_coordBits = dict->GetInteger("BitsPerCoordinate", 0);
        m_componentBits = dict->GetInteger("BitsPerComponent", 0);
        m_flagBits = dict->GetInteger("BitsPerFlag", 0);
        m_valueCount = std::clamp(colors.ValueCount(1), 1, 32);
        auto* decode = AsKind<TPDFArray>(dict->GetValue("Decode", true));
        const int needed = 4 + 2 * m_valueCount;
        m_valid = decode && decode->Count() >= needed && m_coordBits >= 1 && m_coordBits <= 32 &&
                  m_componentBits >= 1 && m_componentBits <= 16;
        for (int i = 0; m_valid && i < needed; ++i) {
            auto* n = AsKind<TPDFNumeric>(ResolveOnce(decode->Item(i)));
            m_valid = n && std::isfinite(n->Value);
            if (m_valid)
                m_decode[size_t(i)] = n->Value;
        }
    }

    bool Valid() const { return m_valid; }
    bool ValidFlags() const { return m_flagBits >= 1 && m_flagBits <= 32; }

    bool ReadFlag(uint32_t& flag)
    {
        if (!m_bits.Read(m_flagBits, flag))
            return false;
        flag &= 3;
        return true;
    }
    bool ReadPoint(double& x, double& y)
    {
        uint32_t rx = 0, ry = 0;
        if (!m_bits.Read(m_coordBits, rx) || !m_bits.Read(m_coordBits, ry))
            return false;
        x = Decode(rx, m_coordBits, 0);
        y = Decode(ry, m_coordBits, 1);
        return true;
    }
    bool ReadValues(std::array<double, 32>& values)
    {
        for (int i = 0; i < m_valueCount; ++i) {
            uint32_t raw = 0;
            if (!m_bits.Read(m_componentBits, raw))
                return false;
            values[size_t(i)] = Decode(raw, m_componentBits, 2 + i);
        }
        return true;
    }
    bool ReadVertex(TVertex& v, bool align)
    {
        const bool ok = ReadPoint(v.X, v.Y) && ReadValues(v.Values);
        if (align)
            m_bits.AlignToByte();
        return ok;
    }
    void AlignToByte() { m_bits.AlignToByte(); }
    uint32_t Color(const std::array<double, 32>& values)
    {
        return m_colors.ColorAt(values.data(), m_valueCount);
    }
    bool HasFunction() const { return m_colors.HasFunction(); }

    std::vector<TPDFMeshPatch> Patches;

    bool Full() const { return Patches.size() >= kMaxShadingPatches; }

    /// Adds a triangle; with a function its colours are taken at more points where the
    /// function's input changes much across it, since colours blend linearly between corners.
    void AddTriangle(const TVertex& a, const TVertex& b, const TVertex& c, int depth = 0)
    {
        if (Full())
            return;
        const double t0 = a.Values[0], t1 = b.Values[0], t2 = c.Values[0];
        const double spread = std::max({t0, t1, t2}) - std::min({t0, t1, t2});
        const double range = std::fabs(m_decode[5] - m_decode[4]);
        if (HasFunction() && depth < 3 && range > 0 && spread > range / 16) {
            auto mid = [](const TVertex& p, const TVertex& q) {
                TVertex m;
                m.X = (p.X + q.X) / 2;
                m.Y = (p.Y + q.Y) / 2;
                m.Values[0] = (p.Values[0] + q.Values[0]) / 2;
                return m;
            };
            const TVertex ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
            AddTriangle(a, ab, ca, depth + 1);
            AddTriangle(ab, b, bc, depth + 1);
            AddTriangle(ca, bc, c, depth + 1);
            AddTriangle(ab, bc, ca, depth + 1);
            return;
        }
        TPDFMeshPatch patch;
        patch.Triangle = true;
        const TVertex* corners[3] = {&a, &b, &c};
        for (int i = 0; i < 3; ++i) {
            patch.Points[size_t(i * 2)] = corners[i]->X;
            patch.Points[size_t(i * 2 + 1)] = corners[i]->Y;
            patch.Colors[size_t(i)] = Color(corners[i]->Values);
        }
        Patches.push_back(patch);
    }

  private:
    double Decode(uint32_t raw, int bits, int pair) const
    {
        const double max = bits >= 32 ? 4294967295.0 : double((uint64_t(1) << bits) - 1);
        const double lo = m_decode[size_t(pair * 2)], hi = m_decode[size_t(pair * 2 + 1)];
        return lo + double(raw) * (hi - lo) / max;
    }

    TBitReader m_bits;
    TPDFShadingColors& m_colors;
    int m_coordBits = 0;
    int m_componentBits = 0;
    int m_flagBits = 0;
    int m_valueCount = 1;
    bool m_valid = false;
    std::array<double, 68> m_decode{};
};

void ReadFreeForm(TMeshReader& reader)
{
    if (!reader.ValidFlags())
        return;
    TVertex a, b, c;
    bool haveTriangle = false;
    while (!reader.Full()) {
        uint32_t flag = 0;
        TVertex v;
        if (!reader.ReadFlag(flag) || !reader.ReadVertex(v, true))
            return;
        if (flag == 0 || !haveTriangle) {
            // A new triangle: this vertex and the next two (their flags are read and ignored).
            a = v;
            uint32_t ignored = 0;
            if (!reader.ReadFlag(ignored) || !reader.ReadVertex(b, true) ||
                !reader.ReadFlag(ignored) || !reader.ReadVertex(c, true))
                return;
            haveTriangle = true;
        } else if (flag == 1) {
            a = b, b = c, c = v;
        } else {
            b = c, c = v;
        }
        reader.AddTriangle(a, b, c);
    }
}

void ReadLattice(TMeshReader& reader, TPDFDictionary* dict)
{
    const int perRow = dict->GetInteger("VerticesPerRow", 0);
    if (perRow < 2 || perRow > 1 << 20)
        return;
    std::vector<TVertex> above, row;
    while (!reader.Full()) {
        row.clear();
        for (int i = 0; i < perRow; ++i) {
            TVertex v;
            if (!reader.ReadVertex(v, true))
                return;
            row.push_back(v);
        }
        if (!above.empty())
            for (int i = 0; i + 1 < perRow; ++i) {
                reader.AddTriangle(above[size_t(i)], above[size_t(i + 1)], row[size_t(i)]);
                reader.AddTriangle(above[size_t(i + 1)], row[size_t(i + 1)], row[size_t(i)]);
            }
        above.swap(row);
    }
}

void ReadPatches(TMeshReader& reader, bool tensor)
{
    if (!reader.ValidFlags())
        return;
    std::array<double, 24> points{};
    std::array<std::array<double, 32>, 4> values{};
    bool havePrevious = false;
    while (!reader.Full()) {
        uint32_t flag = 0;
        if (!reader.ReadFlag(flag))
            return;
        if (flag != 0 && !havePrevious)
            return;
        TPDFMeshPatch patch;
        std::array<std::array<double, 32>, 4> patchValues{};
        int firstNew = 0;
        int firstNewColor = 0;
        if (flag != 0) {
            // The new patch starts on an edge of the previous one: its points 3f to 3f + 3 and
            // the colours of the edge's corners (ISO 32000-1, 8.7.4.5.7).
            for (int i = 0; i < 4; ++i) {
                const size_t from = size_t(((3 * int(flag)) + i) % 12);
                patch.Points[size_t(i * 2)] = points[from * 2];
                patch.Points[size_t(i * 2 + 1)] = points[from * 2 + 1];
            }
            patchValues[0] = values[flag];
            patchValues[1] = values[(flag + 1) % 4];
            firstNew = 4;
            firstNewColor = 2;
        }
        for (int i = firstNew; i < 12; ++i)
            if (!reader.ReadPoint(patch.Points[size_t(i * 2)], patch.Points[size_t(i * 2 + 1)]))
                return;
        if (tensor) {
            for (int i = 0; i < 4; ++i)
                if (!reader.ReadPoint(patch.Interior[size_t(i * 2)],
                                      patch.Interior[size_t(i * 2 + 1)]))
                    return;
            patch.HasInterior = true;
        }
        for (int i = firstNewColor; i < 4; ++i)
            if (!reader.ReadValues(patchValues[size_t(i)]))
                return;
        reader.AlignToByte();
        // FIXME: with a function, colours are taken at the corners only and blended linearly
        // across the patch; a patch whose corners span a non-linear stretch of the function
        // would need subdividing as triangles are.
        for (size_t i = 0; i < 4; ++i)
            patch.Colors[i] = reader.Color(patchValues[i]);
        points = patch.Points;
        values = patchValues;
        havePrevious = true;
        reader.Patches.push_back(patch);
    }
}

} // namespace

std::vector<TPDFMeshPatch> DecodeMeshShading(int type, TPDFDictionary* shading,
                                             std::string_view data, TPDFShadingColors& colors)
{
    TMeshReader reader(shading, data, colors);
    if (!reader.Valid())
        return {};
    switch (type) {
    case 4:
        ReadFreeForm(reader);
        break;
    case 5:
        ReadLattice(reader, shading);
        break;
    case 6:
    case 7:
        ReadPatches(reader, type == 7);
        break;
    default:
        break;
    }
    return std::move(reader.Patches);
}

} // namespace lumora
