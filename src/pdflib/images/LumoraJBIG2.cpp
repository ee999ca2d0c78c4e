#include "LumoraJBIG2.h"

#include "LumoraJBIG2StreamDecoder.h"

#include <algorithm>
#include <new>

namespace lumora {

bool TLmrJBIG2Decoder::DecodePage(std::span<const uint8_t> data, std::span<const uint8_t> globals)
{
    m_width = 0;
    m_height = 0;
    m_pixels.clear();
    if (data.empty())
        return false;
    TJBIG2StreamDecoder decoder;
    decoder.SetGlobals(globals);
    try {
        decoder.DecodeSegments(data);
    } catch (const TJBIG2Error&) {
        // Headers broke off: the page composed so far is kept.
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (decoder.DeclaredPageCount() == 0)
        return false;
    const TJBIG2Bitmap* page = decoder.PageBitmap();
    if (!page || page->Width() <= 0 || page->Height() <= 0)
        return false;
    m_width = page->Width();
    m_height = page->Height();
    m_pixels.assign(page->Row(0), page->Row(0) + size_t(m_width) * size_t(m_height));
    return true;
}

bool TLmrJBIG2Decoder::ReadRow(int32_t index, std::vector<uint8_t>& out) const
{
    out.assign(size_t(std::max(m_width, 0)), 0);
    if (index < 0 || index >= m_height)
        return false;
    const uint8_t* row = m_pixels.data() + size_t(index) * size_t(m_width);
    std::copy(row, row + m_width, out.begin());
    return true;
}

std::vector<uint8_t> TLmrJBIG2Decoder::PackedRows() const
{
    const size_t rowBytes = (size_t(m_width) + 7) / 8;
    std::vector<uint8_t> packed(rowBytes * size_t(m_height), 0);
    for (int32_t y = 0; y < m_height; ++y) {
        const uint8_t* row = m_pixels.data() + size_t(y) * size_t(m_width);
        uint8_t* out = packed.data() + size_t(y) * rowBytes;
        for (int32_t x = 0; x < m_width; ++x)
            out[size_t(x) >> 3] |= uint8_t(row[x] << (7 - (x & 7)));
    }
    return packed;
}

} // namespace lumora
