#include "LumoraJBIG2StreamDecoder.h"

#include "LumoraImageLimits.h"

#include <algorithm>
#include <cstring>

namespace lumora {

namespace {

/// T.88 D.4.1: the JBIG2 file header identifier.
constexpr uint8_t kFileId[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};

enum TSegmentType
{
    kSymbolDictionary = 0,
    kIntermediateText = 4,
    kImmediateText = 6,
    kImmediateLosslessText = 7,
    kPatternDictionary = 16,
    kIntermediateHalftone = 20,
    kImmediateHalftone = 22,
    kImmediateLosslessHalftone = 23,
    kIntermediateGeneric = 36,
    kImmediateGeneric = 38,
    kImmediateLosslessGeneric = 39,
    kIntermediateRefinement = 40,
    kImmediateRefinement = 42,
    kImmediateLosslessRefinement = 43,
    kPageInformation = 48,
    kEndOfPage = 49,
    kEndOfStripe = 50,
    kEndOfFile = 51,
    kProfiles = 52,
    kTables = 53,
    kExtension = 62,
};

bool IsIntermediate(int type)
{
    return type == kIntermediateText || type == kIntermediateHalftone ||
           type == kIntermediateGeneric || type == kIntermediateRefinement;
}

} // namespace

const TJBIG2Bitmap* TJBIG2StreamDecoder::PageBitmap() const
{
    for (const TPage& page : m_pages)
        if (page.Association == 1)
            return page.Bitmap;
    return nullptr;
}

void TJBIG2StreamDecoder::DecodeSegments(std::span<const uint8_t> data)
{
    m_segments.clear();
    m_pages.clear();
    m_storedBitmaps.clear();
    m_pageCount = -1;
    TStreamReader reader(data);
    if (data.size() >= 9 && std::memcmp(data.data(), kFileId, 8) == 0) {
        // T.88 D.4: file organisation; the flags byte selects sequential (bit 0 set) or random
        // access, bit 1 clear says a page count follows.
        reader.Skip(8);
        const uint8_t flags = reader.ReadByte();
        if ((flags & 2) == 0)
            m_pageCount = reader.ReadU32();
        RunSegments(reader, (flags & 1) == 0);
        return;
    }
    m_pageCount = 1;
    if (!m_globals.empty()) {
        TStreamReader globals(m_globals);
        try {
            RunSegments(globals, false);
        } catch (const TJBIG2Error&) {
            // Broken globals: the page data may still compose without them.
        }
        // No decoder state passes from the globals to the page data; only segments do.
        m_arithmetic = std::make_unique<TArithmeticDecoder>();
    }
    RunSegments(reader, false);
}

void TJBIG2StreamDecoder::RunSegments(TStreamReader& reader, bool randomAccess)
{
    std::vector<TSegment*> pending;
    while (!reader.AtEnd()) {
        if (m_segments.size() >= kMaxJBIG2Segments)
            throw TJBIG2Error("too many JBIG2 segments");
        auto segment = std::make_unique<TSegment>();
        segment->Header = ReadHeader(reader);
        TSegment* s = segment.get();
        m_segments.push_back(std::move(segment));
        if (s->Header.Type == kEndOfFile)
            break;
        if (randomAccess) {
            pending.push_back(s);
            continue;
        }
        uint32_t length = s->Header.DataLength;
        if (length == 0xFFFFFFFF)
            length = UnknownLength(reader);
        ProcessSegment(*s, reader.Rest(length));
        reader.Skip(length);
    }
    // T.88 D.3: in the random-access organisation the data parts follow all headers in order.
    for (TSegment* s : pending) {
        uint32_t length = s->Header.DataLength;
        if (length == 0xFFFFFFFF)
            length = UnknownLength(reader);
        ProcessSegment(*s, reader.Rest(length));
        reader.Skip(length);
    }
}

TSegmentHeader TJBIG2StreamDecoder::ReadHeader(TStreamReader& reader)
{
    // T.88 7.2.
    TSegmentHeader h;
    h.Number = reader.ReadU32();
    const uint8_t flags = reader.ReadByte();
    h.Type = flags & 0x3F;
    h.PageAssociationLong = (flags & 0x40) != 0;
    const uint8_t countByte = reader.ReadByte();
    uint32_t count = countByte >> 5;
    if (count == 7) {
        // Long form: 29-bit count, then one retention bit per referred-to segment plus one.
        count = (uint32_t(countByte & 0x1F) << 24) | uint32_t(reader.ReadByte()) << 16;
        count |= uint32_t(reader.ReadByte()) << 8;
        count |= reader.ReadByte();
        if (count > reader.Remaining())
            throw TJBIG2Error("JBIG2 referred-to segment count out of range");
        reader.Skip((uint64_t(count) + 1 + 7) / 8);
    }
    const int referenceSize = h.Number <= 256 ? 1 : h.Number <= 65536 ? 2 : 4;
    if (uint64_t(count) * referenceSize > reader.Remaining())
        throw TJBIG2Error("JBIG2 referred-to segments past the end");
    h.ReferredTo.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        h.ReferredTo.push_back(referenceSize == 1   ? reader.ReadByte()
                               : referenceSize == 2 ? reader.ReadU16()
                                                    : reader.ReadU32());
    h.PageAssociation = h.PageAssociationLong ? reader.ReadU32() : reader.ReadByte();
    if (h.Type != kEndOfFile || reader.Remaining() >= 4)
        h.DataLength = reader.ReadU32();
    return h;
}

uint32_t TJBIG2StreamDecoder::UnknownLength(const TStreamReader& reader) const
{
    // T.88 7.2.7: only an immediate generic region may leave its length open; its coded data
    // ends with FF AC (arithmetic) or 00 00 (MMR), followed by a 4-byte row count.
    const std::span<const uint8_t> rest = reader.Rest();
    if (rest.size() < 18)
        return uint32_t(rest.size());
    const uint8_t flags = rest[17];
    const bool mmr = flags & 1;
    const size_t start = 18 + (mmr ? 0 : ((flags >> 1) & 3) == 0 ? 8 : 2);
    const uint8_t first = mmr ? 0x00 : 0xFF;
    const uint8_t second = mmr ? 0x00 : 0xAC;
    for (size_t i = start; i + 1 < rest.size();) {
        if (rest[i] == first && rest[i + 1] == second) {
            const size_t total = i + 2 + 4;
            return uint32_t(std::min(total, rest.size()));
        }
        i += rest[i] == first ? 2 : 1;
    }
    return uint32_t(std::min<size_t>(rest.size(), UINT32_MAX - 1));
}

void TJBIG2StreamDecoder::ProcessSegment(TSegment& segment, std::span<const uint8_t> data)
{
    TStreamReader reader(data);
    try {
        switch (segment.Header.Type) {
        case kSymbolDictionary:
            ReadSymbolDictionary(segment, reader);
            break;
        case kIntermediateText:
        case kImmediateText:
        case kImmediateLosslessText:
            ReadTextRegion(segment, reader);
            break;
        case kPatternDictionary:
            ReadPatternDictionary(segment, reader);
            break;
        case kIntermediateHalftone:
        case kImmediateHalftone:
        case kImmediateLosslessHalftone:
            ReadHalftoneRegion(segment, reader);
            break;
        case kIntermediateGeneric:
        case kImmediateGeneric:
        case kImmediateLosslessGeneric:
            ReadGenericRegion(segment, reader);
            break;
        case kIntermediateRefinement:
        case kImmediateRefinement:
        case kImmediateLosslessRefinement:
            ReadRefinementRegion(segment, reader);
            break;
        case kPageInformation:
            ReadPageInformation(segment, reader);
            break;
        case kEndOfStripe:
            ReadEndOfStripe(segment, reader);
            break;
        case kTables:
            segment.Table = THuffmanTable::FromSegment(reader);
            break;
        default:
            // End of page, profiles, extensions and unknown types carry nothing to draw.
            break;
        }
    } catch (const TJBIG2Error&) {
        // A segment whose data breaks off or breaks a bound is given up; its length still
        // finds the next segment.
    }
}

TSegment* TJBIG2StreamDecoder::FindSegment(uint32_t number)
{
    for (const auto& s : m_segments)
        if (s->Header.Number == number)
            return s.get();
    return nullptr;
}

TJBIG2StreamDecoder::TPage* TJBIG2StreamDecoder::FindPage(uint32_t association)
{
    for (TPage& page : m_pages)
        if (page.Association == association)
            return &page;
    return nullptr;
}

TJBIG2Bitmap* TJBIG2StreamDecoder::FindBitmap(uint32_t number)
{
    for (TJBIG2Bitmap* bitmap : m_storedBitmaps)
        if (bitmap->Number == int64_t(number))
            return bitmap;
    return nullptr;
}

const THuffmanTable* TJBIG2StreamDecoder::Standard(int number)
{
    std::optional<THuffmanTable>& table = m_standardTables[number & 15];
    if (!table)
        table = THuffmanTable::Standard(number);
    if (!table)
        throw TJBIG2Error("JBIG2 standard Huffman table not available");
    return &*table;
}

TRegionInfo TJBIG2StreamDecoder::ReadRegionInfo(const TSegment& segment, TStreamReader& reader)
{
    TRegionInfo info;
    info.Width = reader.ReadU32();
    info.Height = reader.ReadU32();
    info.X = reader.ReadU32();
    info.Y = reader.ReadU32();
    info.Operator = reader.ReadByte() & 7;
    // Rows are decoded top down and never depend on the rows below them, so cutting a region
    // at the bottom of its page changes nothing that can be seen.
    // A region whose page association names no page can never be drawn: it is given up before
    // anything is decoded.
    const TPage* page = FindPage(segment.Header.PageAssociation);
    if (!page)
        throw TJBIG2Error("JBIG2 region without a page");
    {
        const int64_t limit = page->UnknownHeight
                                  ? int64_t(page->StripeSize ? page->StripeSize : 32767)
                                  : std::max<int64_t>(page->Bitmap->Height() - info.Y, 0);
        info.Height = uint32_t(std::min<int64_t>(info.Height, limit));
    }
    return info;
}

void TJBIG2StreamDecoder::GrowPage(TPage& page, int64_t bottom)
{
    if (!page.UnknownHeight || bottom <= page.Bitmap->Height())
        return;
    const int64_t width = page.Bitmap->Width();
    if (bottom > INT32_MAX ||
        (width > 0 && uint64_t(bottom) * uint64_t(width) > kMaxJBIG2BitmapPixels))
        throw TJBIG2Error("JBIG2 page grows past its bound");
    m_factory.Account(width, bottom - page.Bitmap->Height());
    page.Bitmap->GrowTo(int32_t(bottom), page.DefaultPixel);
}

void TJBIG2StreamDecoder::Finish(const TSegment& segment, const TRegionInfo& info,
                                 TJBIG2Bitmap* bitmap, bool growPage)
{
    if (IsIntermediate(segment.Header.Type)) {
        bitmap->Number = segment.Header.Number;
        m_storedBitmaps.push_back(bitmap);
        return;
    }
    TPage* page = FindPage(segment.Header.PageAssociation);
    if (!page)
        return; // no page to draw on: the region is dropped
    if (growPage)
        GrowPage(*page, info.Y + int64_t(bitmap->Height()));
    page->Bitmap->Combine(*bitmap, info.X, info.Y, info.Operator);
}

void TJBIG2StreamDecoder::ReadPageInformation(TSegment& segment, TStreamReader& reader)
{
    // T.88 7.4.8.
    const uint32_t width = reader.ReadU32();
    uint32_t height = reader.ReadU32();
    reader.ReadU32(); // x resolution
    reader.ReadU32(); // y resolution
    const uint8_t flags = reader.ReadByte();
    const uint16_t striping = reader.Remaining() >= 2 ? reader.ReadU16() : 0;
    if (FindPage(segment.Header.PageAssociation))
        return;
    TPage page;
    page.Association = segment.Header.PageAssociation;
    page.DefaultPixel = (flags >> 2) & 1;
    if (height == 0xFFFFFFFF) {
        // Unknown height: the page starts one maximum stripe high and grows with its regions.
        page.UnknownHeight = true;
        height = striping & 0x7FFF;
        page.StripeSize = (striping & 0x8000) ? height : 0;
    }
    page.Bitmap = m_factory.Create(width, height);
    page.Bitmap->Fill(page.DefaultPixel);
    m_pages.push_back(page);
}

void TJBIG2StreamDecoder::ReadEndOfStripe(TSegment& segment, TStreamReader& reader)
{
    // T.88 7.4.10: the last row of the stripe; a page of unknown height reaches at least there.
    const uint32_t endRow = reader.ReadU32();
    if (TPage* page = FindPage(segment.Header.PageAssociation))
        GrowPage(*page, int64_t(endRow) + 1);
}

void TJBIG2StreamDecoder::ReadGenericRegion(TSegment& segment, TStreamReader& reader)
{
    // T.88 7.4.6.
    TRegionInfo info = ReadRegionInfo(segment, reader);
    const uint8_t flags = reader.ReadByte();
    const bool mmr = flags & 1;
    const int gbTemplate = (flags >> 1) & 3;
    const bool tpgdon = (flags >> 3) & 1;
    int8_t atX[4] = {0, 0, 0, 0};
    int8_t atY[4] = {0, 0, 0, 0};
    if (!mmr) {
        for (int i = 0; i < (gbTemplate == 0 ? 4 : 1); ++i) {
            atX[i] = reader.ReadSignedByte();
            atY[i] = reader.ReadSignedByte();
        }
    }
    const bool unknownLength = segment.Header.DataLength == 0xFFFFFFFF;
    std::span<const uint8_t> coded = reader.Rest();
    if (unknownLength && coded.size() >= 4) {
        // The 4-byte row count closes the data; a region may end above its announced height.
        const uint8_t* p = coded.data() + coded.size() - 4;
        const uint32_t rows =
            uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        info.Height = std::min(info.Height, rows);
        coded = coded.first(coded.size() - (mmr ? 6 : 4));
    }
    TJBIG2Bitmap* bitmap = m_factory.Create(info.Width, info.Height);
    if (mmr) {
        bitmap->DecodeMmr(coded, false);
    } else {
        m_arithmetic->ClearGenericContexts(gbTemplate, nullptr);
        m_arithmetic->StartDecoding(coded);
        try {
            bitmap->DecodeGeneric(*m_arithmetic, gbTemplate, atX, atY, nullptr, tpgdon);
        } catch (const TJBIG2Error&) {
            // Truncated data: the rows decoded so far are kept.
        }
    }
    Finish(segment, info, bitmap, true);
}

void TJBIG2StreamDecoder::ReadRefinementRegion(TSegment& segment, TStreamReader& reader)
{
    // T.88 7.4.7.
    const TRegionInfo info = ReadRegionInfo(segment, reader);
    const uint8_t flags = reader.ReadByte();
    const int grTemplate = flags & 1;
    const bool tpgron = (flags >> 1) & 1;
    int8_t atX[2] = {0, 0};
    int8_t atY[2] = {0, 0};
    if (grTemplate == 0) {
        for (int i = 0; i < 2; ++i) {
            atX[i] = reader.ReadSignedByte();
            atY[i] = reader.ReadSignedByte();
        }
    }
    const std::vector<uint32_t>& referred = segment.Header.ReferredTo;
    if (referred.size() > 1)
        return;
    const TJBIG2Bitmap* reference = nullptr;
    TPage* page = FindPage(segment.Header.PageAssociation);
    if (referred.empty()) {
        // The reference is the page's area under the region (T.88 7.4.7.5).
        if (!page)
            return;
        GrowPage(*page, info.Y + int64_t(info.Height));
        TJBIG2Bitmap* copy = m_factory.Create(info.Width, info.Height);
        copy->CopyAreaFrom(*page->Bitmap, info.X, info.Y);
        reference = copy;
    } else {
        reference = FindBitmap(referred[0]);
        if (!reference)
            return;
    }
    TJBIG2Bitmap* bitmap = m_factory.Create(info.Width, info.Height);
    m_arithmetic->ClearRefinementContexts(grTemplate, nullptr);
    m_arithmetic->StartDecoding(reader.Rest());
    bitmap->DecodeRefinement(*m_arithmetic, grTemplate, tpgron, atX, atY, *reference, 0, 0);
    Finish(segment, info, bitmap, true);
}

} // namespace lumora
