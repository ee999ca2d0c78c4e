// Symbol dictionaries and text regions (ITU-T T.88 6.4, 6.5, 7.4.2, 7.4.3).

#include "LumoraImageLimits.h"
#include "LumoraJBIG2StreamDecoder.h"

namespace lumora {

namespace {

using TI = TIntegerContext;

/// The smallest n with 2^n >= count.
int CodeLength(uint64_t count)
{
    int n = 0;
    while (n < 32 && (uint64_t(1) << n) < count)
        ++n;
    return n;
}

int64_t FloorHalf(int64_t value)
{
    return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

int64_t Required(std::optional<int64_t> value)
{
    if (!value)
        throw TJBIG2Error("unexpected JBIG2 out-of-band value");
    return *value;
}

/// T.88 7.4.3.1.7: the symbol ID Huffman code of a text region.
THuffmanTable ReadSymbolIdTable(TStreamReader& reader, size_t symbolCount)
{
    std::vector<THuffmanLine> runLines(35);
    for (int i = 0; i < 35; ++i)
        runLines[size_t(i)] = {i, int(reader.ReadBits(4)), 0, THuffmanLineKind::Normal, 0};
    const THuffmanTable runCode(std::move(runLines));
    std::vector<int> lengths;
    lengths.reserve(symbolCount);
    while (lengths.size() < symbolCount) {
        const int64_t code = Required(runCode.Decode(reader));
        if (code < 32) {
            lengths.push_back(int(code));
            continue;
        }
        int value = 0;
        uint32_t repeat;
        if (code == 32) {
            if (lengths.empty())
                throw TJBIG2Error("JBIG2 symbol ID code repeats nothing");
            value = lengths.back();
            repeat = 3 + reader.ReadBits(2);
        } else if (code == 33) {
            repeat = 3 + reader.ReadBits(3);
        } else {
            repeat = 11 + reader.ReadBits(7);
        }
        for (uint32_t i = 0; i < repeat && lengths.size() < symbolCount; ++i)
            lengths.push_back(value);
    }
    reader.AlignToByte();
    std::vector<THuffmanLine> lines(symbolCount);
    for (size_t i = 0; i < symbolCount; ++i)
        lines[i] = {int64_t(i), lengths[i], 0, THuffmanLineKind::Normal, 0};
    return THuffmanTable(std::move(lines));
}

} // namespace

std::vector<TJBIG2Bitmap*> TJBIG2StreamDecoder::InputSymbols(const TSegment& segment,
                                                             TSegment** lastDictionary)
{
    std::vector<TJBIG2Bitmap*> symbols;
    for (const uint32_t number : segment.Header.ReferredTo) {
        TSegment* referred = FindSegment(number);
        if (!referred)
            throw TJBIG2Error("JBIG2 referred-to segment missing");
        if (referred->Header.Type != 0)
            continue;
        if (symbols.size() + referred->Symbols.size() > kMaxJBIG2Symbols)
            throw TJBIG2Error("too many JBIG2 symbols");
        symbols.insert(symbols.end(), referred->Symbols.begin(), referred->Symbols.end());
        if (lastDictionary)
            *lastDictionary = referred;
    }
    return symbols;
}

std::vector<const THuffmanTable*> TJBIG2StreamDecoder::ReferredTables(const TSegment& segment)
{
    std::vector<const THuffmanTable*> tables;
    for (const uint32_t number : segment.Header.ReferredTo) {
        const TSegment* referred = FindSegment(number);
        if (referred && referred->Table)
            tables.push_back(&*referred->Table);
    }
    return tables;
}

void TJBIG2StreamDecoder::ReadSymbolDictionary(TSegment& segment, TStreamReader& reader)
{
    // T.88 7.4.2.1.
    const uint16_t flags = reader.ReadU16();
    const bool huffman = flags & 1;
    const bool refAgg = (flags >> 1) & 1;
    const int selectDh = (flags >> 2) & 3;
    const int selectDw = (flags >> 4) & 3;
    const int selectBmSize = (flags >> 6) & 1;
    const int selectAggInst = (flags >> 7) & 1;
    const bool contextUsed = (flags >> 8) & 1;
    const bool contextRetained = (flags >> 9) & 1;
    const int sdTemplate = (flags >> 10) & 3;
    const int rTemplate = (flags >> 12) & 1;
    int8_t atX[4] = {0, 0, 0, 0};
    int8_t atY[4] = {0, 0, 0, 0};
    if (!huffman)
        for (int i = 0; i < (sdTemplate == 0 ? 4 : 1); ++i) {
            atX[i] = reader.ReadSignedByte();
            atY[i] = reader.ReadSignedByte();
        }
    int8_t rAtX[2] = {0, 0};
    int8_t rAtY[2] = {0, 0};
    if (refAgg && rTemplate == 0)
        for (int i = 0; i < 2; ++i) {
            rAtX[i] = reader.ReadSignedByte();
            rAtY[i] = reader.ReadSignedByte();
        }
    const uint32_t exportCount = reader.ReadU32();
    const uint32_t newCount = reader.ReadU32();

    TSegment* lastDictionary = nullptr;
    std::vector<TJBIG2Bitmap*> symbols = InputSymbols(segment, &lastDictionary);
    const size_t inputCount = symbols.size();
    if (newCount > kMaxJBIG2Symbols || inputCount + newCount > kMaxJBIG2Symbols)
        throw TJBIG2Error("too many JBIG2 symbols");
    const int codeLength = CodeLength(inputCount + newCount);

    const THuffmanTable* dh = nullptr;
    const THuffmanTable* dw = nullptr;
    const THuffmanTable* bmSize = nullptr;
    const THuffmanTable* aggInst = nullptr;
    if (huffman) {
        // T.88 7.4.2.1.6: custom tables are taken from the referred-to table segments in order.
        const std::vector<const THuffmanTable*> custom = ReferredTables(segment);
        size_t next = 0;
        auto pick = [&](int selection, int standard0, int standard1) -> const THuffmanTable* {
            if (selection == 0)
                return Standard(standard0);
            if (selection == 1 && standard1)
                return Standard(standard1);
            if (selection == 3 || (selection == 1 && !standard1)) {
                if (next >= custom.size())
                    throw TJBIG2Error("JBIG2 custom Huffman table missing");
                return custom[next++];
            }
            throw TJBIG2Error("JBIG2 Huffman table selection not allowed");
        };
        dh = pick(selectDh, 4, 5);
        dw = pick(selectDw, 2, 3);
        bmSize = pick(selectBmSize, 1, 0);
        aggInst = pick(selectAggInst, 1, 0);
    }
    TArithmeticDecoder& ad = *m_arithmetic;
    const bool useRetained = contextUsed && lastDictionary;
    if (!huffman) {
        ad.ClearGenericContexts(sdTemplate,
                                useRetained ? lastDictionary->RetainedGeneric.get() : nullptr);
        ad.ClearIntegerContexts(codeLength);
        ad.StartDecoding(reader.Rest());
    }
    if (refAgg)
        ad.ClearRefinementContexts(rTemplate, useRetained ? lastDictionary->RetainedRefinement.get()
                                                          : nullptr);
    auto value = [&](const THuffmanTable* table, TI which) {
        return huffman ? table->Decode(reader) : ad.DecodeInteger(which);
    };

    // T.88 6.5.5: height classes.
    int64_t classHeight = 0;
    size_t decoded = 0;
    while (decoded < newCount) {
        classHeight += Required(value(dh, TI::DH));
        if (classHeight < 0 || classHeight > INT32_MAX)
            throw TJBIG2Error("JBIG2 symbol height out of range");
        int64_t symbolWidth = 0;
        int64_t totalWidth = 0;
        std::vector<int64_t> widths;
        for (;;) {
            const std::optional<int64_t> dwValue = value(dw, TI::DW);
            if (!dwValue)
                break;
            if (decoded >= newCount)
                throw TJBIG2Error("JBIG2 height class holds too many symbols");
            symbolWidth += *dwValue;
            totalWidth += symbolWidth;
            if (symbolWidth < 0 || symbolWidth > INT32_MAX || totalWidth > INT32_MAX ||
                uint64_t(symbolWidth) * uint64_t(classHeight) > kMaxJBIG2SymbolPixels)
                throw TJBIG2Error("JBIG2 symbol size out of range");
            ++decoded;
            if (huffman && !refAgg) {
                widths.push_back(symbolWidth);
                continue;
            }
            TJBIG2Bitmap* symbol = m_factory.Create(symbolWidth, classHeight);
            if (!refAgg) {
                symbol->DecodeGeneric(ad, sdTemplate, atX, atY, nullptr, false);
                symbols.push_back(symbol);
                continue;
            }
            // T.88 6.5.8.2: refinement/aggregate coding.
            const int64_t instances = Required(value(aggInst, TI::AI));
            if (instances == 1) {
                uint64_t id;
                int64_t rdx, rdy;
                uint64_t size = 0;
                if (huffman) {
                    id = reader.ReadBits(codeLength);
                    rdx = Required(Standard(15)->Decode(reader));
                    rdy = Required(Standard(15)->Decode(reader));
                    size = uint64_t(Required(Standard(1)->Decode(reader)));
                    reader.AlignToByte();
                    ad.StartDecoding(reader.Rest(size));
                } else {
                    id = ad.DecodeSymbolId(codeLength);
                    rdx = Required(ad.DecodeInteger(TI::RDX));
                    rdy = Required(ad.DecodeInteger(TI::RDY));
                }
                if (id >= symbols.size())
                    throw TJBIG2Error("JBIG2 refinement symbol out of range");
                symbol->DecodeRefinement(ad, rTemplate, false, rAtX, rAtY, *symbols[id],
                                         int32_t(rdx), int32_t(rdy));
                if (huffman)
                    reader.Skip(size);
            } else {
                TTextRegionParams p;
                p.Huffman = huffman;
                p.Refine = true;
                p.RefCorner = 1;
                p.Instances = uint64_t(std::max<int64_t>(instances, 0));
                p.RefinementTemplate = rTemplate;
                p.RefinementAtX[0] = rAtX[0], p.RefinementAtX[1] = rAtX[1];
                p.RefinementAtY[0] = rAtY[0], p.RefinementAtY[1] = rAtY[1];
                p.SymbolCodeLength = codeLength;
                if (huffman) {
                    p.Fs = Standard(6);
                    p.Ds = Standard(8);
                    p.Dt = Standard(11);
                    p.Rdw = p.Rdh = p.Rdx = p.Rdy = Standard(15);
                    p.Rsize = Standard(1);
                }
                DecodeTextRegion(*symbol, p, symbols, reader);
            }
            symbols.push_back(symbol);
        }
        if (!huffman || refAgg)
            continue;
        // T.88 6.5.9: the height class's collective bitmap.
        const int64_t size = Required(bmSize->Decode(reader));
        reader.AlignToByte();
        TJBIG2Bitmap* collective = m_factory.Create(totalWidth, classHeight);
        if (size == 0) {
            const size_t rowBytes = (size_t(totalWidth) + 7) / 8;
            for (int32_t y = 0; y < collective->Height(); ++y) {
                const std::span<const uint8_t> row = reader.Rest(rowBytes);
                if (row.size() < rowBytes)
                    throw TJBIG2Error("JBIG2 collective bitmap past the end");
                for (int32_t x = 0; x < collective->Width(); ++x)
                    collective->Row(y)[x] = (row[size_t(x) >> 3] >> (7 - (x & 7))) & 1;
                reader.Skip(rowBytes);
            }
        } else {
            collective->DecodeMmr(reader.Rest(uint64_t(size)), false);
            reader.Skip(uint64_t(size));
        }
        int64_t x = 0;
        for (const int64_t width : widths) {
            TJBIG2Bitmap* symbol = m_factory.Create(width, classHeight);
            symbol->CopyAreaFrom(*collective, x, 0);
            symbols.push_back(symbol);
            x += width;
        }
    }

    // T.88 6.5.10: export flags as alternating runs, the first run not exported.
    const size_t total = symbols.size();
    size_t index = 0;
    bool exported = false;
    while (index < total) {
        const int64_t run =
            Required(huffman ? Standard(1)->Decode(reader) : ad.DecodeInteger(TI::EX));
        if (run < 0 || uint64_t(run) > total - index)
            throw TJBIG2Error("JBIG2 export run out of range");
        for (int64_t i = 0; i < run; ++i, ++index)
            if (exported && segment.Symbols.size() < exportCount)
                segment.Symbols.push_back(symbols[index]);
        exported = !exported;
    }
    if (!huffman && contextRetained) {
        segment.RetainedGeneric = std::make_unique<TArithmeticDecoderStats>(ad.GenericStats());
        if (refAgg)
            segment.RetainedRefinement =
                std::make_unique<TArithmeticDecoderStats>(ad.RefinementStats());
    }
}

void TJBIG2StreamDecoder::ReadTextRegion(TSegment& segment, TStreamReader& reader)
{
    // T.88 7.4.3.1.
    const TRegionInfo info = ReadRegionInfo(segment, reader);
    const uint16_t flags = reader.ReadU16();
    TTextRegionParams p;
    p.Huffman = flags & 1;
    p.Refine = (flags >> 1) & 1;
    p.LogStrips = (flags >> 2) & 3;
    p.RefCorner = (flags >> 4) & 3;
    p.Transposed = (flags >> 6) & 1;
    p.CombinationOperator = (flags >> 7) & 3;
    p.DefaultPixel = (flags >> 9) & 1;
    p.DsOffset = (flags >> 10) & 31;
    if (p.DsOffset >= 16)
        p.DsOffset -= 32;
    p.RefinementTemplate = (flags >> 15) & 1;
    const uint16_t huffmanFlags = p.Huffman ? reader.ReadU16() : 0;
    if (p.Refine && p.RefinementTemplate == 0)
        for (int i = 0; i < 2; ++i) {
            p.RefinementAtX[i] = reader.ReadSignedByte();
            p.RefinementAtY[i] = reader.ReadSignedByte();
        }
    p.Instances = reader.ReadU32();
    const std::vector<TJBIG2Bitmap*> symbols = InputSymbols(segment, nullptr);
    p.SymbolCodeLength = CodeLength(symbols.size());
    std::optional<THuffmanTable> symbolIds;
    TArithmeticDecoder& ad = *m_arithmetic;
    if (p.Huffman) {
        const std::vector<const THuffmanTable*> custom = ReferredTables(segment);
        size_t next = 0;
        auto pick = [&](int selection, std::initializer_list<int> standards) {
            if (selection < int(standards.size()))
                return Standard(standards.begin()[selection]);
            if (selection != 3 || next >= custom.size())
                throw TJBIG2Error("JBIG2 Huffman table selection not available");
            return custom[next++];
        };
        p.Fs = pick(huffmanFlags & 3, {6, 7});
        p.Ds = pick((huffmanFlags >> 2) & 3, {8, 9, 10});
        p.Dt = pick((huffmanFlags >> 4) & 3, {11, 12, 13});
        p.Rdw = pick((huffmanFlags >> 6) & 3, {14, 15});
        p.Rdh = pick((huffmanFlags >> 8) & 3, {14, 15});
        p.Rdx = pick((huffmanFlags >> 10) & 3, {14, 15});
        p.Rdy = pick((huffmanFlags >> 12) & 3, {14, 15});
        p.Rsize = (huffmanFlags >> 14) & 1 ? pick(3, {}) : Standard(1);
        symbolIds = ReadSymbolIdTable(reader, symbols.size());
        p.SymbolIds = &*symbolIds;
    } else {
        ad.ClearIntegerContexts(p.SymbolCodeLength);
        ad.StartDecoding(reader.Rest());
    }
    if (p.Refine)
        ad.ClearRefinementContexts(p.RefinementTemplate, nullptr);
    TJBIG2Bitmap* bitmap = m_factory.Create(info.Width, info.Height);
    try {
        DecodeTextRegion(*bitmap, p, symbols, reader);
    } catch (const TJBIG2Error&) {
        // Data broke off: the instances placed so far are kept.
    }
    Finish(segment, info, bitmap, false);
}

void TJBIG2StreamDecoder::DecodeTextRegion(TJBIG2Bitmap& bitmap, const TTextRegionParams& p,
                                           const std::vector<TJBIG2Bitmap*>& symbols,
                                           TStreamReader& reader)
{
    // T.88 6.4.5.
    TArithmeticDecoder& ad = *m_arithmetic;
    auto value = [&](const THuffmanTable* table, TI which) {
        return p.Huffman ? table->Decode(reader) : ad.DecodeInteger(which);
    };
    bitmap.Fill(p.DefaultPixel);
    const int64_t strips = int64_t(1) << p.LogStrips;
    int64_t stripT = -Required(value(p.Dt, TI::DT)) * strips;
    int64_t firstS = 0;
    uint64_t placed = 0;
    while (placed < p.Instances) {
        stripT += Required(value(p.Dt, TI::DT)) * strips;
        firstS += Required(value(p.Fs, TI::FS));
        int64_t curS = firstS;
        for (;;) {
            int64_t curT = 0;
            if (strips > 1)
                curT = p.Huffman ? int64_t(reader.ReadBits(p.LogStrips))
                                 : Required(ad.DecodeInteger(TI::IT));
            const int64_t t = stripT + curT;
            uint64_t id;
            if (!p.Huffman)
                id = ad.DecodeSymbolId(p.SymbolCodeLength);
            else if (p.SymbolIds)
                id = uint64_t(Required(p.SymbolIds->Decode(reader)));
            else
                id = reader.ReadBits(p.SymbolCodeLength);
            if (id < symbols.size()) {
                const TJBIG2Bitmap* instance = symbols[size_t(id)];
                const bool refine =
                    p.Refine && (p.Huffman ? reader.ReadBit() : Required(ad.DecodeInteger(TI::RI)));
                if (refine) {
                    // T.88 6.4.11.
                    const int64_t rdw = Required(value(p.Rdw, TI::RDW));
                    const int64_t rdh = Required(value(p.Rdh, TI::RDH));
                    const int64_t rdx = Required(value(p.Rdx, TI::RDX));
                    const int64_t rdy = Required(value(p.Rdy, TI::RDY));
                    uint64_t size = 0;
                    if (p.Huffman) {
                        size = uint64_t(Required(value(p.Rsize, TI::RI)));
                        reader.AlignToByte();
                        ad.StartDecoding(reader.Rest(size));
                    }
                    TJBIG2Bitmap* refined =
                        m_factory.Create(instance->Width() + rdw, instance->Height() + rdh);
                    const int64_t dx = FloorHalf(rdw) + rdx;
                    const int64_t dy = FloorHalf(rdh) + rdy;
                    if (dx < INT32_MIN || dx > INT32_MAX || dy < INT32_MIN || dy > INT32_MAX)
                        throw TJBIG2Error("JBIG2 refinement offset out of range");
                    refined->DecodeRefinement(ad, p.RefinementTemplate, false, p.RefinementAtX,
                                              p.RefinementAtY, *instance, int32_t(dx), int32_t(dy));
                    if (p.Huffman)
                        reader.Skip(size);
                    instance = refined;
                }
                const int64_t wi = int64_t(instance->Width()) - 1;
                const int64_t hi = int64_t(instance->Height()) - 1;
                int64_t x, y;
                if (!p.Transposed) {
                    x = curS;
                    y = (p.RefCorner == 0 || p.RefCorner == 2) ? t - hi : t;
                    curS += wi;
                } else {
                    y = curS;
                    x = (p.RefCorner == 0 || p.RefCorner == 1) ? t : t - wi;
                    curS += hi;
                }
                bitmap.Combine(*instance, x, y, p.CombinationOperator);
            }
            ++placed;
            const std::optional<int64_t> ds = value(p.Ds, TI::DS);
            if (!ds)
                break;
            curS += *ds + p.DsOffset;
        }
    }
}

} // namespace lumora
