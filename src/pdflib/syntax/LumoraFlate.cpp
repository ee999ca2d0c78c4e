#include "LumoraFlate.h"

#include "LumoraLimits.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <zlib.h>

namespace lumora {

namespace {

// zlib counts in uInt; longer strings are fed and drained in pieces of this size.
constexpr size_t kZlibChunk = size_t(1) << 30;

uInt ChunkOf(size_t remaining)
{
    return static_cast<uInt>(std::min(remaining, kZlibChunk));
}

/// An inflate stream in zlib format (15-bit window, 2-byte header, Adler-32 trailer) whose
/// inflateEnd runs on every way out of FlateDecode.
class TInflateStream
{
  public:
    TInflateStream() { m_ready = inflateInit2(&m_stream, MAX_WBITS) == Z_OK; }
    ~TInflateStream()
    {
        if (m_ready)
            inflateEnd(&m_stream);
    }
    TInflateStream(const TInflateStream&) = delete;
    TInflateStream& operator=(const TInflateStream&) = delete;

    bool Ready() const { return m_ready; }
    z_stream& Stream() { return m_stream; }

  private:
    z_stream m_stream{};
    bool m_ready = false;
};

/// A deflate stream at zlib's default level, zlib format, with deflateEnd on every way out.
class TDeflateStream
{
  public:
    TDeflateStream() { m_ready = deflateInit(&m_stream, Z_DEFAULT_COMPRESSION) == Z_OK; }
    ~TDeflateStream()
    {
        if (m_ready)
            deflateEnd(&m_stream);
    }
    TDeflateStream(const TDeflateStream&) = delete;
    TDeflateStream& operator=(const TDeflateStream&) = delete;

    bool Ready() const { return m_ready; }
    z_stream& Stream() { return m_stream; }

  private:
    z_stream m_stream{};
    bool m_ready = false;
};

size_t RoundUp256(size_t n)
{
    return n > SIZE_MAX - 255 ? SIZE_MAX & ~size_t(255) : (n + 255) & ~size_t(255);
}

// The next output size: doubled (so long outputs cost few inflate calls and copies), a multiple
// of 256 as long as the start was, never beyond the cap.
size_t GrownSize(size_t current, size_t limit)
{
    return current > limit / 2 ? limit : current * 2;
}

} // namespace

TBytes FlateDecode(std::string_view data, size_t limit)
{
    limit = std::min(limit, kMaxDecodedSize);
    if (data.empty() || limit == 0)
        return {};
    TInflateStream inflater;
    if (!inflater.Ready())
        return {};
    z_stream& z = inflater.Stream();

    TBytes out(std::min(RoundUp256(data.size()), limit), '\0');
    size_t consumed = 0;
    size_t produced = 0;
    for (;;) {
        if (z.avail_in == 0 && consumed < data.size()) {
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + consumed));
            z.avail_in = ChunkOf(data.size() - consumed);
            consumed += z.avail_in;
        }
        if (produced == out.size()) {
            // Decompression bombs: whatever lies beyond the cap is dropped.
            if (out.size() >= limit)
                break;
            out.resize(GrownSize(out.size(), limit));
        }
        const uInt room = ChunkOf(out.size() - produced);
        const uInt pending = z.avail_in;
        z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        z.avail_out = room;
        const int rc = inflate(&z, Z_NO_FLUSH);
        produced += room - z.avail_out;
        if (rc == Z_STREAM_END)
            break;
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            return {}; // bad header, checksum or block, or no memory
        // With room left and nothing more to feed, inflate has given all that the (truncated)
        // input holds.
        if (z.avail_out > 0 && z.avail_in == 0 && consumed == data.size())
            break;
        // A call that had input and room but moved nothing would repeat forever.
        if (z.avail_out == room && z.avail_in == pending)
            break;
    }
    out.resize(produced);
    return out;
}

TBytes FlateEncode(std::string_view data)
{
    if (data.empty())
        return {};
    TDeflateStream deflater;
    if (!deflater.Ready())
        return {};
    z_stream& z = deflater.Stream();

    TBytes out(RoundUp256(deflateBound(&z, data.size())), '\0');
    size_t consumed = 0;
    size_t produced = 0;
    for (;;) {
        if (z.avail_in == 0 && consumed < data.size()) {
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + consumed));
            z.avail_in = ChunkOf(data.size() - consumed);
            consumed += z.avail_in;
        }
        if (produced == out.size())
            out.resize(out.size() * 2);
        const uInt room = ChunkOf(out.size() - produced);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        z.avail_out = room;
        const bool last = consumed == data.size();
        const int rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        produced += room - z.avail_out;
        if (rc == Z_STREAM_END)
            break;
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            return {};
    }
    out.resize(produced);
    return out;
}

namespace {

struct TRowGeometry
{
    size_t RowLength = 0; ///< bytes of one row without a filter-type byte
    size_t PixelBytes = 1;
    uint64_t ComponentsPerRow = 0;
};

// Row length ceil(Colors x BitsPerComponent x Columns / 8), or false when the parameters give
// no positive length. A row longer than `limit` is reported as limit + 1: no complete row fits.
bool ComputeGeometry(const TPredictorParams& p, size_t limit, TRowGeometry& g)
{
    if (p.Colors <= 0 || p.BitsPerComponent <= 0 || p.Columns <= 0)
        return false;
    const uint64_t pixelBits = uint64_t(p.Colors) * uint64_t(p.BitsPerComponent);
    const uint64_t pixelBytes = std::max<uint64_t>(1, pixelBits / 8 + (pixelBits % 8 ? 1 : 0));
    g.PixelBytes = static_cast<size_t>(std::min<uint64_t>(pixelBytes, uint64_t(limit) + 1));
    g.ComponentsPerRow = uint64_t(p.Colors) * uint64_t(p.Columns);
    uint64_t rowBytes = uint64_t(limit) + 1;
    if (pixelBits <= UINT64_MAX / uint64_t(p.Columns)) {
        const uint64_t rowBits = pixelBits * uint64_t(p.Columns);
        rowBytes = std::min(rowBytes, rowBits / 8 + (rowBits % 8 ? 1 : 0));
    }
    g.RowLength = static_cast<size_t>(rowBytes);
    return true;
}

uint8_t PaethPredictor(int a, int b, int c)
{
    // PNG (ISO/IEC 15948), 9.4: ties prefer left, then above.
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Undoes one PNG-filtered row of n bytes into `row`; `prior` is the decoded row above (n bytes
// at least) or null for the first row, where "above" reads as zero. One loop per filter type
// keeps the per-byte work free of branches.
void UndoPngRow(uint8_t type, const uint8_t* in, size_t n, const uint8_t* prior, size_t bpp,
                uint8_t* row)
{
    const size_t lead = std::min(bpp, n); // bytes without a left neighbour
    switch (type) {
    case 1: // Sub
        std::copy(in, in + lead, row);
        for (size_t i = lead; i < n; ++i)
            row[i] = static_cast<uint8_t>(in[i] + row[i - bpp]);
        return;
    case 2: // Up
        if (!prior)
            break;
        for (size_t i = 0; i < n; ++i)
            row[i] = static_cast<uint8_t>(in[i] + prior[i]);
        return;
    case 3: // Average
        for (size_t i = 0; i < lead; ++i)
            row[i] = static_cast<uint8_t>(in[i] + (prior ? prior[i] : 0) / 2);
        for (size_t i = lead; i < n; ++i)
            row[i] = static_cast<uint8_t>(in[i] + (row[i - bpp] + (prior ? prior[i] : 0)) / 2);
        return;
    case 4: // Paeth; with no row above it is Sub
        if (!prior) {
            UndoPngRow(1, in, n, prior, bpp, row);
            return;
        }
        for (size_t i = 0; i < lead; ++i)
            row[i] = static_cast<uint8_t>(in[i] + prior[i]);
        for (size_t i = lead; i < n; ++i)
            row[i] = static_cast<uint8_t>(in[i] +
                                          PaethPredictor(row[i - bpp], prior[i], prior[i - bpp]));
        return;
    default: // None, and unknown types keep the row
        break;
    }
    std::copy(in, in + n, row);
}

// TIFF Predictor 2 (TIFF 6.0, section 14): each component gets the same component of the pixel
// to its left added, modulo 2^BitsPerComponent. Works in place on the n bytes of one row.
void UndoTiffRow(uint8_t* row, size_t n, const TPredictorParams& p, const TRowGeometry& g)
{
    const int bpc = p.BitsPerComponent;
    const uint64_t colors = uint64_t(p.Colors);
    if (bpc == 16) {
        const uint64_t count = std::min<uint64_t>(g.ComponentsPerRow, n / 2);
        for (uint64_t i = colors; i < count; ++i) {
            const size_t at = static_cast<size_t>(i) * 2;
            const size_t from = static_cast<size_t>(i - colors) * 2;
            const unsigned v = ((unsigned(row[at]) << 8) | row[at + 1]) +
                               ((unsigned(row[from]) << 8) | row[from + 1]);
            row[at] = static_cast<uint8_t>(v >> 8);
            row[at + 1] = static_cast<uint8_t>(v);
        }
    } else if (bpc == 1 || bpc == 2 || bpc == 4) {
        const unsigned mask = (1u << bpc) - 1;
        const uint64_t count = std::min<uint64_t>(g.ComponentsPerRow, uint64_t(n) * 8 / bpc);
        auto shiftOf = [bpc](uint64_t i) { return 8 - bpc - int((i * bpc) % 8); };
        auto byteOf = [bpc](uint64_t i) { return static_cast<size_t>(i * bpc / 8); };
        for (uint64_t i = colors; i < count; ++i) {
            const unsigned left = (row[byteOf(i - colors)] >> shiftOf(i - colors)) & mask;
            uint8_t& b = row[byteOf(i)];
            const int shift = shiftOf(i);
            const unsigned v = (((b >> shift) & mask) + left) & mask;
            b = static_cast<uint8_t>((b & ~(mask << shift)) | (v << shift));
        }
    } else {
        // 8 bits, and widths that do not split into bytes or byte parts: add bytes.
        for (size_t i = g.PixelBytes; i < n; ++i)
            row[i] = static_cast<uint8_t>(row[i] + row[i - g.PixelBytes]);
    }
}

} // namespace

TBytes ApplyPredictor(std::string_view data, const TPredictorParams& params, bool keepPartialRow)
{
    if (params.Predictor < 2)
        return TBytes(data);
    TRowGeometry g;
    if (!ComputeGeometry(params, data.size(), g))
        return {};
    const bool png = params.Predictor >= 10;
    const size_t stride = g.RowLength + (png ? 1 : 0);
    const size_t rows = data.size() / stride;
    const size_t rest = data.size() % stride;
    // A partial PNG row needs its filter-type byte and at least one data byte.
    const size_t tail = keepPartialRow && rest > (png ? 1 : 0) ? rest - (png ? 1 : 0) : 0;

    TBytes out(rows * g.RowLength + tail, '\0');
    auto* dst = reinterpret_cast<uint8_t*>(out.data());
    const auto* src = reinterpret_cast<const uint8_t*>(data.data());
    for (size_t r = 0; r <= rows; ++r) {
        const size_t n = r < rows ? g.RowLength : tail;
        if (n == 0)
            break;
        uint8_t* row = dst + r * g.RowLength;
        const uint8_t* in = src + r * stride;
        if (png) {
            const uint8_t* prior = r > 0 ? row - g.RowLength : nullptr;
            UndoPngRow(in[0], in + 1, n, prior, g.PixelBytes, row);
        } else {
            std::copy(in, in + n, row);
            if (params.Predictor == 2)
                UndoTiffRow(row, n, params, g);
        }
    }
    return out;
}

} // namespace lumora
