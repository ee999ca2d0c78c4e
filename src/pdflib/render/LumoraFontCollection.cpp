#include "LumoraFontCollection.h"

#include "LumoraError.h"
#include "LumoraFontPrograms.h"
#include "LumoraFontTables.h"
#include "LumoraLatinCharset.h"
#include "LumoraStructure.h"
#include "LumoraType1Decoder.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace lumora {
namespace {

/// Nested Type0 descendants are not followed beyond this (a descendant that is itself a Type0
/// font, or a cycle through references).
constexpr int kMaxFontNesting = 2;

/// The bytes of a stream after its filters; empty when decoding fails (a damaged ToUnicode or
/// CIDToGIDMap must not stop the page).
TBytes DecodedOrEmpty(const TPDFStream* stream)
{
    if (!stream)
        return {};
    try {
        return stream->GetDecodedData();
    } catch (const ELumoraError&) {
        return {};
    }
}

TBytes NameOf(const TPDFObject* object)
{
    const TPDFName* name = AsKind<TPDFName>(object);
    return name ? name->Value : TBytes();
}

/// Ascent and descent may be written in em units (0.718) instead of thousandths.
double Thousandths(double value)
{
    return std::fabs(std::trunc(value)) <= 1 ? value * 1000 : value;
}

bool IsNumber(const TPDFObject* object)
{
    return AsKind<TPDFNumeric>(object) != nullptr;
}

int32_t RoundedNumber(const TPDFObject* object)
{
    const TPDFNumeric* number = AsKind<TPDFNumeric>(object);
    return number ? number->AsInteger() : 0;
}

/// /W: "c [w1 w2 ...]" gives CIDs c, c+1, ... the widths; "c_first c_last w" gives the range w.
/// The first item that fits neither form ends the list. CIDs are 16-bit (codes are).
void ParseCidWidths(const TPDFArray* list, std::unordered_map<uint32_t, int32_t>& widths)
{
    if (!list)
        return;
    const int count = list->Count();
    int at = 0;
    while (at < count) {
        TPDFObject* first = ResolveOnce(list->Item(at));
        if (!IsNumber(first) || at + 1 >= count)
            return;
        const int64_t cid = RoundedNumber(first);
        TPDFObject* next = ResolveOnce(list->Item(at + 1));
        if (const TPDFArray* values = AsKind<TPDFArray>(next)) {
            for (int j = 0; j < values->Count(); ++j) {
                const int64_t c = cid + j;
                if (c < 0 || c > 0xFFFF)
                    continue;
                TPDFObject* width = ResolveOnce(values->Item(j));
                if (IsNumber(width))
                    widths[static_cast<uint32_t>(c)] = RoundedNumber(width);
            }
            at += 2;
            continue;
        }
        if (!IsNumber(next) || at + 2 >= count)
            return;
        TPDFObject* width = ResolveOnce(list->Item(at + 2));
        if (!IsNumber(width))
            return;
        const int64_t last = std::min<int64_t>(RoundedNumber(next), 0xFFFF);
        for (int64_t c = std::max<int64_t>(cid, 0); c <= last; ++c)
            widths[static_cast<uint32_t>(c)] = RoundedNumber(width);
        at += 3;
    }
}

void ApplyDifferences(const TPDFArray* differences, std::array<TBytes, 256>& names)
{
    if (!differences)
        return;
    int64_t code = 0;
    for (int i = 0; i < differences->Count(); ++i) {
        TPDFObject* item = ResolveOnce(differences->Item(i));
        if (const TPDFNumeric* number = AsKind<TPDFNumeric>(item)) {
            code = number->AsInteger();
        } else if (const TPDFName* name = AsKind<TPDFName>(item)) {
            if (code >= 0 && code < 256)
                names[static_cast<size_t>(code)] = name->Value;
            ++code;
        }
    }
}

/// Unicode text of a glyph name for text extraction: the Latin set's value, with the
/// ligatures spelt out.
TText NameToText(std::string_view name)
{
    if (name == "fi")
        return u"fi";
    if (name == "fl")
        return u"fl";
    if (name == "ff")
        return u"ff";
    if (name == "ffi")
        return u"ffi";
    if (name == "minus")
        return u"-";
    if (const TLatinGlyph* glyph = LatinCharsetLookup(name))
        return TText(1, glyph->Unicode);
    return {};
}

TBytes TextToBytes(const TText& text)
{
    TBytes bytes;
    for (char16_t unit : text)
        if (unit < 0x100)
            bytes.push_back(static_cast<char>(unit));
    return bytes;
}

void SetSymbolicNames(std::array<TBytes, 256>& names)
{
    for (size_t code = 0; code < 256; ++code)
        names[code] = "CID:" + std::to_string(code);
}

} // namespace

uint32_t TPDFFontCollectionData::CidToGid(uint32_t cid) const
{
    const uint64_t at = uint64_t(cid) * 2;
    if (CIDToGIDMap.empty() || at + 2 > CIDToGIDMap.size())
        return cid;
    return uint32_t(static_cast<uint8_t>(CIDToGIDMap[at])) << 8 |
           static_cast<uint8_t>(CIDToGIDMap[at + 1]);
}

double TPDFFontCollectionData::CidWidth(uint32_t cid) const
{
    const auto found = CIDWidths.find(cid);
    return found != CIDWidths.end() ? found->second : DefaultCIDWidth;
}

TPDFFontCollection::TPDFFontCollection() = default;
TPDFFontCollection::~TPDFFontCollection() = default;

TPDFFontCollectionData* TPDFFontCollection::FindById(int32_t id) const
{
    const auto found = std::lower_bound(
        m_index.begin(), m_index.end(), id,
        [](const std::pair<int32_t, size_t>& entry, int32_t key) { return entry.first < key; });
    if (found == m_index.end() || found->first != id)
        return nullptr;
    return m_records[found->second].get();
}

void TPDFFontCollection::RebuildIndex()
{
    m_index.clear();
    m_index.reserve(m_records.size());
    for (size_t i = 0; i < m_records.size(); ++i)
        m_index.emplace_back(m_records[i]->Id, i);
    std::stable_sort(m_index.begin(), m_index.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

bool TPDFFontCollection::SelectFont(TPDFIndRef* reference)
{
    if (!reference)
        return false;
    // Direct dictionaries are recorded with id 0; a reference never selects those.
    if (reference->RefNumber > 0) {
        if (TPDFFontCollectionData* found = FindById(reference->RefNumber)) {
            m_current = found;
            return true;
        }
    }
    TPDFFontCollectionData* loaded = LoadFont(reference);
    if (!loaded)
        return false;
    loaded->Id = reference->RefNumber;
    RebuildIndex();
    m_current = loaded;
    return true;
}

void TPDFFontCollection::StartPage(size_t maxRecords)
{
    m_current = nullptr;
    std::erase_if(m_records, [](const auto& record) { return record->Id == 0; });
    if (m_records.size() > maxRecords)
        m_records.clear();
    RebuildIndex();
}

bool TPDFFontCollection::SelectFontDictionary(TPDFDictionary* dictionary)
{
    TPDFFontCollectionData* loaded = LoadFont(dictionary);
    if (!loaded)
        return false;
    RebuildIndex();
    m_current = loaded;
    return true;
}

bool TPDFFontCollection::SelectFontById(int32_t id)
{
    TPDFFontCollectionData* found = FindById(id);
    if (!found)
        return false;
    m_current = found;
    return true;
}

std::vector<uint16_t> TPDFFontCollection::DecodeCodes(std::string_view bytes) const
{
    std::vector<uint16_t> codes;
    if (bytes.empty())
        return codes;
    const TPDFFontCollectionData* font = m_current;
    // Shift-JIS mixes one- and two-byte codes: a ToUnicode map's code space cannot describe
    // that, so these encodings are always split by their own tables.
    if (font && font->Composite &&
        (font->EncodingName == "90ms-RKSJ-H" || font->EncodingName == "90msp-RKSJ-H")) {
        PredefinedSplitCodes(font->EncodingName, bytes, codes);
        return codes;
    }
    if (font && font->OneByteCodes) {
        for (char c : bytes)
            codes.push_back(static_cast<uint8_t>(c));
        return codes;
    }
    if (font && font->ToUnicode.empty() && !font->CharacterCollection.empty()) {
        PredefinedSplitCodes(font->EncodingName, bytes, codes);
        return codes;
    }
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        codes.push_back(static_cast<uint16_t>(static_cast<uint8_t>(bytes[i]) << 8 |
                                              static_cast<uint8_t>(bytes[i + 1])));
    return codes;
}

std::vector<uint16_t> TPDFFontCollection::DecodeCids(std::string_view bytes) const
{
    const TPDFFontCollectionData* font = m_current;
    if (!font || !font->Composite)
        return DecodeCodes(bytes);
    std::vector<uint16_t> cids;
    const TBytes& encoding = font->EncodingName;
    if (encoding == "90ms-RKSJ-H" || encoding == "90msp-RKSJ-H") {
        cids = DecodeCodes(bytes);
        for (uint16_t& code : cids) {
            const int32_t cid = RksjToCid(encoding == "90msp-RKSJ-H", code <= 0xFF ? 1 : 2, code);
            code = static_cast<uint16_t>(cid < 0 ? 0 : cid);
        }
        return cids;
    }
    const TPDFEncodingCMap& cmap = font->EncodingCMap;
    if (!cmap.CodeSpace.empty() && !cmap.Cids.empty()) {
        for (const TPDFSplitCode& code : SplitByCodeSpace(cmap, bytes)) {
            const uint32_t cid = EncodingCodeToCid(cmap, code);
            cids.push_back(static_cast<uint16_t>(cid > 0xFFFF ? 0 : cid));
        }
        return cids;
    }
    return DecodeCodes(bytes);
}

TText TPDFFontCollection::CodeToText(uint32_t code) const
{
    const TPDFFontCollectionData* font = m_current;
    if (!font)
        return {};
    if (!font->ToUnicode.empty()) {
        TText text = LookupUnicode(font->ToUnicode, code);
        if (!text.empty())
            return text;
    }
    if (font->Composite)
        return PredefinedToUnicode(font->EncodingName, font->CharacterCollection, code);
    return code < 256 ? font->UnicodeText[code] : TText();
}

TPDFFontCollectionData* TPDFFontCollection::LoadFont(TPDFObject* font)
{
    return LoadFontAt(font, 0);
}

TPDFFontCollectionData* TPDFFontCollection::LoadFontAt(TPDFObject* font, int depth)
{
    TPDFDictionary* dictionary = AsKind<TPDFDictionary>(ResolveOnce(font));
    if (!dictionary || depth > kMaxFontNesting)
        return nullptr;

    auto record = std::make_unique<TPDFFontCollectionData>();
    TPDFFontCollectionData& r = *record;
    r.FontDictionary = dictionary;
    r.Subtype = NameOf(dictionary->GetValue("Subtype", true));
    r.GlyphNames = BaseEncodingNames("StandardEncoding");

    // Descriptor and default width.
    TPDFDictionary* descriptor = dictionary->GetDictionary("FontDescriptor");
    const double missingWidth = descriptor ? descriptor->GetNumber("MissingWidth", 750) : 750;
    r.Widths.fill(missingWidth);
    if (TBytes base = NameOf(dictionary->GetValue("BaseFont", true)); !base.empty())
        r.BaseFontName = std::move(base);

    // Base encoding, /Differences, and an embedded encoding CMap's code width.
    TBytes baseEncoding;
    TPDFArray* differences = nullptr;
    bool oneByteCodes = false;
    TPDFEncodingCMap embeddedEncoding;
    TPDFObject* encoding = dictionary->GetValue("Encoding", true);
    if (const TPDFName* name = AsKind<TPDFName>(encoding)) {
        baseEncoding = name->Value;
    } else if (const TPDFDictionary* table = AsKind<TPDFDictionary>(encoding)) {
        baseEncoding = NameOf(table->GetValue("BaseEncoding", true));
        differences = table->GetArray("Differences");
    } else if (const TPDFStream* cmap = AsKind<TPDFStream>(encoding)) {
        const TBytes text = DecodedOrEmpty(cmap);
        oneByteCodes = ParseCMap(text).OneByteCodes;
        if (r.Subtype == "Type0")
            embeddedEncoding = ParseEncodingCMap(text);
    }
    if (!baseEncoding.empty())
        r.GlyphNames = BaseEncodingNames(baseEncoding);

    const int32_t flags = descriptor ? descriptor->GetInteger("Flags", 0) : 0;
    const bool symbolicFlag = (flags & 4) != 0;
    if (descriptor) {
        r.Ascent = Thousandths(descriptor->GetNumber("Ascent", 0));
        r.Descent = Thousandths(descriptor->GetNumber("Descent", 0));
    }

    int standardIndex = 0;
    bool dropDifferences = false;
    const TBytes& subtype = r.Subtype;
    if (subtype == "Type0") {
        TPDFArray* descendants = dictionary->GetArray("DescendantFonts");
        if (!descendants || descendants->Count() != 1)
            return nullptr;
        TPDFFontCollectionData* child = LoadFontAt(descendants->Item(0), depth + 1);
        if (!child)
            return nullptr;
        child->Composite = true;
        child->EncodingName = AsKind<TPDFName>(encoding) ? baseEncoding : TBytes();
        child->OneByteCodes = oneByteCodes;
        child->EncodingCMap = std::move(embeddedEncoding);
        ApplyToUnicode(dictionary, *child);
        return child;
    }
    if (subtype == "Type1" || subtype == "MMType1" || subtype == "CIDFontType0") {
        if (descriptor) {
            if (Rendering)
                LoadType1Program(*descriptor, r, !baseEncoding.empty(), symbolicFlag);
        } else if ((standardIndex = StandardFontIndex(r.BaseFontName)) > 0) {
            r.Ascent = StandardFontAscent(standardIndex);
            r.Descent = StandardFontDescent(standardIndex);
            // Symbol's codes are named by its built-in encoding, not StandardEncoding.
            if (standardIndex == 13 && baseEncoding.empty())
                r.GlyphNames = SymbolEncodingNames();
            if (Rendering)
                LoadStandardFont(standardIndex, r, baseEncoding.empty());
        }
    } else if (subtype == "TrueType" || subtype == "CIDFontType2") {
        TPDFStream* program =
            descriptor ? AsKind<TPDFStream>(descriptor->GetValue("FontFile2", true)) : nullptr;
        if (Rendering && program) {
            bool symbolic = false;
            r.Rasterizer =
                MakeEmbeddedTrueTypeRasterizer(program->GetDecodedData(), flags, symbolic);
            if (symbolic) {
                // Symbolic TrueType fonts are drawn by code through their (3,0) or (1,0) cmap
                // (ISO 32000-1, 9.6.6.4); /Differences still feed text extraction.
                SetSymbolicNames(r.GlyphNames);
                dropDifferences = true;
            }
        }
    }
    // The Japanese standard font is drawn with an installed Japanese font, also when a
    // producer left out its (required) descriptor.
    if (Rendering && !r.Rasterizer && r.BaseFontName.starts_with("HeiseiKakuGo-W5") &&
        (subtype == "Type1" || subtype == "CIDFontType0")) {
        const std::string_view style =
            std::string_view(r.BaseFontName).substr(std::string_view("HeiseiKakuGo-W5").size());
        const bool boldItalic = style.starts_with(",BoldItalic");
        r.Rasterizer = MakeJapaneseRasterizer(boldItalic || style.starts_with(",Bold"),
                                              boldItalic || style.starts_with(",Italic"));
    }
    // FIXME: Type 3 fonts get names and widths but no rasterizer here; the renderer runs their
    // glyph procedures from FontDictionary.

    if (Rendering && !r.Rasterizer && subtype != "Type3") {
        bool symbolic = false;
        r.Rasterizer = MakeSystemFontRasterizer(ChooseSystemFont(r.BaseFontName, flags), flags,
                                                r.GlyphNames, r.Widths, symbolic, nullptr);
        if (symbolic) {
            SetSymbolicNames(r.GlyphNames);
            dropDifferences = true;
        }
    }

    std::array<TBytes, 256> textNames = r.GlyphNames;
    if (dropDifferences)
        textNames = BaseEncodingNames(baseEncoding.empty() ? "StandardEncoding" : baseEncoding);
    ApplyDifferences(differences, textNames);
    if (!dropDifferences)
        ApplyDifferences(differences, r.GlyphNames);

    if (standardIndex >= 1 && standardIndex <= 13) {
        for (size_t code = 0; code < 256; ++code) {
            const int32_t width = StandardGlyphWidth(standardIndex, r.GlyphNames[code]);
            r.Widths[code] = width >= 0 ? width : 750;
        }
    }

    for (size_t code = 0; code < 256; ++code) {
        r.UnicodeText[code] = NameToText(textNames[code]);
        r.ByteText[code] = TextToBytes(r.UnicodeText[code]);
    }

    const bool cidFont = subtype == "CIDFontType0" || subtype == "CIDFontType2";
    if (cidFont) {
        if (const TPDFDictionary* info = dictionary->GetDictionary("CIDSystemInfo")) {
            const TPDFString* registry = AsKind<TPDFString>(info->GetValue("Registry", true));
            const TPDFString* ordering = AsKind<TPDFString>(info->GetValue("Ordering", true));
            r.CharacterCollection = (registry ? registry->Value : TBytes()) + "-" +
                                    (ordering ? ordering->Value : TBytes()) + "-" +
                                    std::to_string(info->GetInteger("Supplement", 0));
        }
        TPDFObject* defaultWidth = dictionary->GetValue("DW", true);
        r.DefaultCIDWidth = IsNumber(defaultWidth) ? RoundedNumber(defaultWidth) : 1000;
        if (subtype == "CIDFontType0" && r.BaseFontName.starts_with("HeiseiKakuGo-W5"))
            ForEachHeiseiKakuGoWidth([&r](uint32_t cid, int32_t w) { r.CIDWidths[cid] = w; });
        else
            ParseCidWidths(dictionary->GetArray("W"), r.CIDWidths);
        // A name-keyed CFF program under a CIDFontType0 (an OpenType wrapper, typically) has
        // no CIDs of its own; producers that embed one map CIDs to its glyphs through a
        // CIDToGIDMap as for TrueType, and readers honour it.
        const auto* cff = dynamic_cast<const TPDFType1Decoder*>(r.Rasterizer.get());
        const bool nameKeyedCff = subtype == "CIDFontType0" && cff && !cff->IsCIDKeyed();
        if (subtype == "CIDFontType2" || nameKeyedCff)
            r.CIDToGIDMap =
                DecodedOrEmpty(AsKind<TPDFStream>(dictionary->GetValue("CIDToGIDMap", true)));
    } else {
        TPDFObject* first = dictionary->GetValue("FirstChar", true);
        TPDFObject* last = dictionary->GetValue("LastChar", true);
        if (IsNumber(first) && IsNumber(last)) {
            r.FirstChar = RoundedNumber(first);
            r.LastChar = std::min(RoundedNumber(last), 255);
            if (const TPDFArray* widths = dictionary->GetArray("Widths")) {
                for (int i = 0; i < widths->Count(); ++i) {
                    const int64_t code = int64_t(r.FirstChar) + i;
                    if (code > r.LastChar)
                        break;
                    if (code < 0)
                        continue;
                    const TPDFNumeric* w = AsKind<TPDFNumeric>(ResolveOnce(widths->Item(i)));
                    r.Widths[static_cast<size_t>(code)] = w ? w->Value : 0;
                }
            }
        }
    }
    m_records.push_back(std::move(record));
    ApplyToUnicode(dictionary, r);
    return &r;
}

void TPDFFontCollection::LoadType1Program(const TPDFDictionary& descriptor,
                                          TPDFFontCollectionData& r, bool hasBaseEncoding,
                                          bool symbolic)
{
    std::array<TBytes, 256> builtIn;
    if (const TPDFStream* program = AsKind<TPDFStream>(descriptor.GetValue("FontFile", true))) {
        const TPDFDictionary* d = program->Dictionary();
        r.Rasterizer =
            MakeType1Rasterizer(program->GetDecodedData(), d->GetInteger("Length1", 0),
                                d->GetInteger("Length2", 0), d->GetInteger("Length3", 0), &builtIn);
        if (r.Rasterizer && (!hasBaseEncoding || symbolic))
            r.GlyphNames = builtIn;
    } else if (const TPDFStream* cff = AsKind<TPDFStream>(descriptor.GetValue("FontFile3", true))) {
        r.Rasterizer = MakeCffRasterizer(cff->GetDecodedData(), &builtIn);
        if (r.Rasterizer && !hasBaseEncoding)
            r.GlyphNames = builtIn;
    }
}

void TPDFFontCollection::LoadStandardFont(int index, TPDFFontCollectionData& r, bool noBaseEncoding)
{
    std::array<TBytes, 256> builtIn;
    if (index == 14) {
        // ZapfDingbats: the built-in font. Its own encoding names the codes unless the font
        // dictionary gives one (the dingbats have no StandardEncoding names), and its advances
        // are the widths a dictionary without /Widths needs.
        std::array<double, 256> widths = r.Widths;
        r.Rasterizer = MakeDingbatsRasterizer(builtIn, widths);
        if (r.Rasterizer && noBaseEncoding) {
            r.GlyphNames = builtIn;
            r.Widths = widths;
        }
        return;
    }
    bool symbolic = false;
    std::array<double, 256> unused = r.Widths;
    const TSystemFontChoice choice = ChooseSystemFont(StandardFontSubstitute(index), 0);
    r.Rasterizer = MakeSystemFontRasterizer(choice, 0, r.GlyphNames, unused, symbolic, nullptr);
}

void TPDFFontCollection::ApplyToUnicode(const TPDFDictionary* dictionary, TPDFFontCollectionData& r)
{
    const TPDFStream* stream = AsKind<TPDFStream>(dictionary->GetValue("ToUnicode", true));
    if (stream) {
        TPDFParsedCMap parsed = ParseCMap(DecodedOrEmpty(stream));
        r.ToUnicode = std::move(parsed.Map);
        if (!r.OneByteCodes)
            r.OneByteCodes = parsed.OneByteCodes;
        if (!r.ToUnicode.empty()) {
            for (uint32_t code = 0; code < 256; ++code) {
                r.UnicodeText[code] = LookupUnicode(r.ToUnicode, code);
                r.ByteText[code] = TextToBytes(r.UnicodeText[code]);
            }
        }
    }
    const bool allEmpty = std::all_of(r.ByteText.begin(), r.ByteText.end(),
                                      [](const TBytes& text) { return text.empty(); });
    if (allEmpty) {
        for (size_t code = 0; code < 256; ++code) {
            r.ByteText[code] = TBytes(1, static_cast<char>(code));
            r.UnicodeText[code] = TText(1, static_cast<char16_t>(code));
        }
    }
}

} // namespace lumora
