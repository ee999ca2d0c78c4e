#pragma once

// The JBIG2 segment stream (ITU-T T.88 clause 7): segment headers, the embedded and file
// organisations, page information and the region segments, composed into page bitmaps.

#include "LumoraJBIG2Arithmetic.h"
#include "LumoraJBIG2Bitmap.h"
#include "LumoraJBIG2Huffman.h"
#include "LumoraJBIG2StreamReader.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace lumora {

struct TSegmentHeader
{
    uint32_t Number = 0;
    int Type = 0;
    bool PageAssociationLong = false;
    std::vector<uint32_t> ReferredTo;
    uint32_t PageAssociation = 0;
    /// 0xFFFFFFFF: unknown (immediate generic regions only).
    uint32_t DataLength = 0;
};

/// One segment and what later segments may take from it.
struct TSegment
{
    TSegmentHeader Header;
    /// Exported symbols of a symbol dictionary or patterns of a pattern dictionary.
    std::vector<TJBIG2Bitmap*> Symbols;
    /// A code table segment's table.
    std::optional<THuffmanTable> Table;
    /// Contexts kept by a symbol dictionary with BITMAP_CC_RETAINED.
    std::unique_ptr<TArithmeticDecoderStats> RetainedGeneric;
    std::unique_ptr<TArithmeticDecoderStats> RetainedRefinement;
};

/// T.88 7.4.1: region segment information field.
struct TRegionInfo
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    int64_t X = 0;
    int64_t Y = 0;
    int Operator = 0;
};

/// Parameters of the text region decoding procedure (T.88 6.4.2, Table 9).
struct TTextRegionParams
{
    bool Huffman = false;
    bool Refine = false;
    int LogStrips = 0;
    int RefCorner = 0;
    bool Transposed = false;
    int CombinationOperator = 0;
    uint8_t DefaultPixel = 0;
    int DsOffset = 0;
    uint64_t Instances = 0;
    int RefinementTemplate = 0;
    int8_t RefinementAtX[2] = {-1, -1};
    int8_t RefinementAtY[2] = {-1, -1};
    int SymbolCodeLength = 0;
    /// Huffman symbol ID code; without it IDs are SymbolCodeLength-bit numbers.
    const THuffmanTable* SymbolIds = nullptr;
    const THuffmanTable* Fs = nullptr;
    const THuffmanTable* Ds = nullptr;
    const THuffmanTable* Dt = nullptr;
    const THuffmanTable* Rdw = nullptr;
    const THuffmanTable* Rdh = nullptr;
    const THuffmanTable* Rdx = nullptr;
    const THuffmanTable* Rdy = nullptr;
    const THuffmanTable* Rsize = nullptr;
};

class TJBIG2StreamDecoder
{
  public:
    void SetGlobals(std::span<const uint8_t> globals) { m_globals = globals; }
    /// Algorithm of T.88 Annex D/E organisation; throws TJBIG2Error when the headers break off
    /// (the pages composed so far stay).
    void DecodeSegments(std::span<const uint8_t> data);
    /// -1 when the stream does not say.
    int64_t DeclaredPageCount() const { return m_pageCount; }
    /// The page bitmap of page association 1, or null.
    const TJBIG2Bitmap* PageBitmap() const;

  private:
    struct TPage
    {
        uint32_t Association = 0;
        TJBIG2Bitmap* Bitmap = nullptr;
        bool UnknownHeight = false;
        uint8_t DefaultPixel = 0;
        /// Maximum stripe size of a striped page (T.88 7.4.8.6); 0 when not striped.
        uint32_t StripeSize = 0;
    };

    void RunSegments(TStreamReader& reader, bool randomAccess);
    TSegmentHeader ReadHeader(TStreamReader& reader);
    uint32_t UnknownLength(const TStreamReader& reader) const;
    void ProcessSegment(TSegment& segment, std::span<const uint8_t> data);
    TSegment* FindSegment(uint32_t number);
    TPage* FindPage(uint32_t association);
    TJBIG2Bitmap* FindBitmap(uint32_t number);
    /// The region segment information field; a region's rows below its page (or below one
    /// stripe of a page still growing) can never show and are not decoded.
    TRegionInfo ReadRegionInfo(const TSegment& segment, TStreamReader& reader);
    /// Immediate regions go onto their page, intermediate ones are stored by number.
    void Finish(const TSegment& segment, const TRegionInfo& info, TJBIG2Bitmap* bitmap,
                bool growPage);
    void GrowPage(TPage& page, int64_t bottom);

    void ReadPageInformation(TSegment& segment, TStreamReader& reader);
    void ReadEndOfStripe(TSegment& segment, TStreamReader& reader);
    void ReadGenericRegion(TSegment& segment, TStreamReader& reader);
    void ReadRefinementRegion(TSegment& segment, TStreamReader& reader);

    // Symbol dictionaries and text regions (_Symbols).
    void ReadSymbolDictionary(TSegment& segment, TStreamReader& reader);
    void ReadTextRegion(TSegment& segment, TStreamReader& reader);
    void DecodeTextRegion(TJBIG2Bitmap& bitmap, const TTextRegionParams& params,
                          const std::vector<TJBIG2Bitmap*>& symbols, TStreamReader& reader);
    std::vector<TJBIG2Bitmap*> InputSymbols(const TSegment& segment, TSegment** lastDictionary);
    std::vector<const THuffmanTable*> ReferredTables(const TSegment& segment);
    /// Standard table B.`number`; throws TJBIG2Error for one this decoder lacks.
    const THuffmanTable* Standard(int number);

    // Pattern dictionaries and halftone regions (_Halftone).
    void ReadPatternDictionary(TSegment& segment, TStreamReader& reader);
    void ReadHalftoneRegion(TSegment& segment, TStreamReader& reader);

    std::span<const uint8_t> m_globals;
    std::vector<std::unique_ptr<TSegment>> m_segments;
    std::vector<TPage> m_pages;
    std::vector<TJBIG2Bitmap*> m_storedBitmaps;
    TJBIG2BitmapFactory m_factory;
    std::unique_ptr<TArithmeticDecoder> m_arithmetic = std::make_unique<TArithmeticDecoder>();
    std::optional<THuffmanTable> m_standardTables[16];
    int64_t m_pageCount = -1;
};

} // namespace lumora
