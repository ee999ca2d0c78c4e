// Pattern dictionaries and halftone regions (ITU-T T.88 6.6, 6.7, 7.4.4, 7.4.5, Annex C).

#include "LumoraImageLimits.h"
#include "LumoraJBIG2StreamDecoder.h"

#include <algorithm>

namespace lumora {

void TJBIG2StreamDecoder::ReadPatternDictionary(TSegment& segment, TStreamReader& reader)
{
    // T.88 7.4.4 and 6.7.5.
    const uint8_t flags = reader.ReadByte();
    const bool mmr = flags & 1;
    const int hdTemplate = (flags >> 1) & 3;
    const int patternWidth = reader.ReadByte();
    const int patternHeight = reader.ReadByte();
    const uint32_t grayMax = reader.ReadU32();
    if (grayMax >= kMaxJBIG2Symbols || patternWidth == 0 || patternHeight == 0)
        throw TJBIG2Error("JBIG2 pattern dictionary out of range");
    const uint64_t count = uint64_t(grayMax) + 1;
    TJBIG2Bitmap* collective = m_factory.Create(int64_t(count) * patternWidth, patternHeight);
    if (mmr) {
        collective->DecodeMmr(reader.Rest(), false);
    } else {
        const int8_t atX[4] = {int8_t(-patternWidth), -3, 2, -2};
        const int8_t atY[4] = {0, -1, -2, -2};
        m_arithmetic->ClearGenericContexts(hdTemplate, nullptr);
        m_arithmetic->StartDecoding(reader.Rest());
        collective->DecodeGeneric(*m_arithmetic, hdTemplate, atX, atY, nullptr, false);
    }
    segment.Symbols.reserve(size_t(count));
    for (uint64_t g = 0; g < count; ++g) {
        TJBIG2Bitmap* pattern = m_factory.Create(patternWidth, patternHeight);
        pattern->CopyAreaFrom(*collective, int64_t(g) * patternWidth, 0);
        segment.Symbols.push_back(pattern);
    }
}

void TJBIG2StreamDecoder::ReadHalftoneRegion(TSegment& segment, TStreamReader& reader)
{
    // T.88 7.4.5 and 6.6.5.
    const TRegionInfo info = ReadRegionInfo(segment, reader);
    const uint8_t flags = reader.ReadByte();
    const bool mmr = flags & 1;
    const int hTemplate = (flags >> 1) & 3;
    const bool enableSkip = (flags >> 3) & 1;
    const int combination = (flags >> 4) & 7;
    const uint8_t defaultPixel = (flags >> 7) & 1;
    const uint32_t gridWidth = reader.ReadU32();
    const uint32_t gridHeight = reader.ReadU32();
    const int64_t gridX = reader.ReadI32();
    const int64_t gridY = reader.ReadI32();
    const int64_t stepX = reader.ReadU16();
    const int64_t stepY = reader.ReadU16();

    const TSegment* dictionary =
        segment.Header.ReferredTo.empty() ? nullptr : FindSegment(segment.Header.ReferredTo[0]);
    if (!dictionary || dictionary->Header.Type != 16 || dictionary->Symbols.empty())
        throw TJBIG2Error("JBIG2 halftone region without its pattern dictionary");
    const std::vector<TJBIG2Bitmap*>& patterns = dictionary->Symbols;
    int bitsPerPixel = 0;
    while ((uint64_t(1) << bitsPerPixel) < patterns.size())
        ++bitsPerPixel;
    const int64_t patternWidth = patterns[0]->Width();
    const int64_t patternHeight = patterns[0]->Height();

    TJBIG2Bitmap* bitmap = m_factory.Create(info.Width, info.Height);
    bitmap->Fill(defaultPixel);
    const uint64_t cells = uint64_t(gridWidth) * gridHeight;
    // Each cell draws one pattern and costs one decision per plane; a grid with more cells
    // (times planes) than the region has pixels, or that would draw far more pixels than the
    // region holds, is not a halftone any encoder makes.
    const uint64_t regionPixels = uint64_t(info.Width) * info.Height;
    if (cells > kMaxJBIG2BitmapPixels ||
        cells * uint64_t(std::max(bitsPerPixel, 1)) > regionPixels + (uint64_t(1) << 16) ||
        cells * uint64_t(patternWidth * patternHeight) > 16 * regionPixels + (uint64_t(1) << 20))
        throw TJBIG2Error("JBIG2 halftone grid out of range");

    if (cells == 0) {
        Finish(segment, info, bitmap, false);
        return;
    }
    auto cellX = [&](int64_t m, int64_t n) { return (gridX + m * stepY + n * stepX) >> 8; };
    auto cellY = [&](int64_t m, int64_t n) { return (gridY + m * stepX - n * stepY) >> 8; };
    TJBIG2Bitmap* skip = nullptr;
    if (enableSkip) {
        // T.88 6.6.5.1: cells whose pattern lies wholly outside the region are skipped.
        skip = m_factory.Create(gridWidth, gridHeight);
        for (int32_t m = 0; m < int32_t(gridHeight); ++m)
            for (int32_t n = 0; n < int32_t(gridWidth); ++n) {
                const int64_t x = cellX(m, n);
                const int64_t y = cellY(m, n);
                if (x + patternWidth <= 0 || x >= int64_t(info.Width) || y + patternHeight <= 0 ||
                    y >= int64_t(info.Height))
                    skip->SetPixelValue(n, m, 1);
            }
    }

    // Annex C.5: the grey-scale image, its bit planes Gray-coded, most significant first.
    std::vector<uint32_t> gray(size_t(cells), 0);
    TJBIG2Bitmap* plane = m_factory.Create(gridWidth, gridHeight);
    const int8_t atX[4] = {int8_t(hTemplate <= 1 ? 3 : 2), -3, 2, -2};
    const int8_t atY[4] = {-1, -1, -2, -2};
    if (!mmr && bitsPerPixel > 0) {
        m_arithmetic->ClearGenericContexts(hTemplate, nullptr);
        m_arithmetic->StartDecoding(reader.Rest());
    }
    for (int j = bitsPerPixel - 1; j >= 0; --j) {
        // Each plane is decoded into the same bitmap; its pixels still count against the run's
        // bound, which keeps the decoding work of a deep grey-scale image bounded too.
        if (j != bitsPerPixel - 1)
            m_factory.Account(gridWidth, gridHeight);
        plane->Fill(0);
        if (mmr)
            reader.Skip(plane->DecodeMmr(reader.Rest(), true));
        else
            plane->DecodeGeneric(*m_arithmetic, hTemplate, atX, atY, skip, false);
        for (int32_t m = 0; m < int32_t(gridHeight); ++m) {
            const uint8_t* row = plane->Row(m);
            uint32_t* values = gray.data() + size_t(m) * gridWidth;
            for (uint32_t n = 0; n < gridWidth; ++n)
                values[n] = values[n] << 1 | ((row[n] ^ values[n]) & 1);
        }
    }

    // T.88 6.6.5.2: each cell draws the pattern of its grey value.
    const uint32_t grayMax = uint32_t(patterns.size() - 1);
    for (int32_t m = 0; m < int32_t(gridHeight); ++m)
        for (int32_t n = 0; n < int32_t(gridWidth); ++n) {
            if (skip && skip->Pixel(n, m))
                continue;
            // A grey value past GRAYMAX has no pattern; the last one stands in for it.
            const uint32_t value = std::min(gray[size_t(m) * gridWidth + size_t(n)], grayMax);
            bitmap->Combine(*patterns[value], cellX(m, n), cellY(m, n), combination);
        }
    Finish(segment, info, bitmap, false);
}

} // namespace lumora
