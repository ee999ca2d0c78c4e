/*
 * Decodes and encodes ASCII85 and runs a stream's /Filter chain. ASCII85Decode walks the text with
 * NextKept and feeds each kept byte to a TASCII85Sink, which turns every five base-85 digits into
 * four big-endian bytes and stops at the output cap. DecodeStreamData pairs each filter name with
 * its parameter dictionary through CollectStages. It then gives each known stage the previous
 * stage's output, or the raw bytes while no stage has produced any.
 */
#include "LumoraFilters.h"

#include "LumoraLZW.h"
#include "LumoraLimits.h"
#include "LumoraStructure.h"

#include <array>
#include <cstdint>
#include <vector>

namespace lumora {

namespace {

// The largest five-digit group, 85^5 - 1 = 4437053124, exceeds this four-byte maximum, so every
// group value is checked against it.
constexpr uint64_t kMaxGroupValue = 0xFFFFFFFFu;

/// Collects base-85 digits into groups of five and writes their bytes, up to the output cap.
class TASCII85Sink
{
  public:
    explicit TASCII85Sink(size_t reserve) { m_out.reserve(std::min(reserve, kMaxDecodedSize)); }

    /// False once the output cap is reached.
    bool Digit(unsigned char c)
    {
        // m_count returns to zero after each full group, so it is below 5 on entry and the index
        // stays inside m_group.
        m_group[m_count++] = c;
        if (m_count < 5)
            return true;
        m_count = 0;
        const uint64_t value = Value();
        // ISO 32000-1, 7.4.3: a group above 2^32 - 1 is an error; it decodes to zeros here.
        return Write(value > kMaxGroupValue ? 0 : value, 4);
    }

    TBytes Finish()
    {
        // Example: two leftover digits give n = 2, are padded to five and write one byte; a single
        // leftover digit writes nothing.
        if (m_count > 0) {
            // A final partial group of n digits is padded with "u" and gives n - 1 bytes.
            const size_t n = m_count;
            for (size_t i = n; i < 5; ++i)
                m_group[i] = 'u';
            const uint64_t value = Value();
            Write(value >= kMaxGroupValue ? 0 : value, n - 1);
            m_count = 0;
        }
        return std::move(m_out);
    }

  private:
    uint64_t Value() const
    {
        uint64_t v = 0;
        // Digits are most significant first, and c - 33 maps "!".."u" to 0..84; for example
        // "!!!!\"" gives 1.
        for (unsigned char c : m_group)
            v = v * 85 + (c - 33u);
        return v;
    }

    bool Write(uint64_t value, size_t bytes)
    {
        for (size_t i = 0; i < bytes; ++i) {
            if (m_out.size() >= kMaxDecodedSize)
                return false;
            // Byte i takes bits 31-8i down to 24-8i, so a partial group keeps only its leading
            // bytes.
            m_out.push_back(static_cast<char>(value >> (24 - 8 * i)));
        }
        // Returns false as soon as the last write reached the cap, so the caller stops before
        // feeding more digits.
        return m_out.size() < kMaxDecodedSize;
    }

    std::array<unsigned char, 5> m_group{};
    size_t m_count = 0;
    TBytes m_out;
};

bool IsDigitByte(unsigned char c)
{
    // "~" is kept so that the decoder can see the end-of-data marker.
    return (c >= '!' && c <= 'u') || c == '~';
}

// Index of the next byte at or after `from` that a decoder keeps, or text.size().
size_t NextKept(std::string_view text, size_t from)
{
    // "z" lies above "u" and needs its own test; whitespace is skipped here, so "~" and ">" may be
    // separated by it.
    while (from < text.size() && !IsDigitByte(text[from]) && text[from] != 'z')
        ++from;
    return from;
}

} // namespace

TBytes ASCII85Decode(std::string_view text)
{
    // Four bytes per five digits, plus room for a final partial group.
    TASCII85Sink sink(text.size() / 5 * 4 + 4);
    for (size_t i = NextKept(text, 0); i < text.size(); i = NextKept(text, i + 1)) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '~') {
            const size_t after = NextKept(text, i + 1);
            if (after < text.size() && text[after] == '>')
                break; // end-of-data marker; anything after it is not data
        }
        if (c == 'z') {
            bool room = true;
            // Stops when the cap is reached, even partway through the five digits.
            for (int k = 0; k < 5 && room; ++k)
                room = sink.Digit('!');
            if (!room)
                break;
        } else if (!sink.Digit(c)) {
            break;
        }
    }
    return sink.Finish();
}

TBytes ASCII85Encode(std::string_view data)
{
    TBytes out;
    // Five characters per four bytes, a CR LF per roughly 70 characters, and room for the last
    // group and "~>".
    out.reserve(data.size() / 4 * 5 + data.size() / 70 * 2 + 8);
    size_t lineLength = 0;
    for (size_t at = 0; at < data.size(); at += 4) {
        const size_t k = std::min<size_t>(4, data.size() - at);
        uint32_t value = 0;
        for (size_t i = 0; i < 4; ++i)
            value = (value << 8) | (i < k ? uint8_t(data[at + i]) : 0u);
        // Only a full group of zeros becomes "z"; one trailing zero byte is written as "!!".
        if (k == 4 && value == 0) {
            out.push_back('z');
            ++lineLength;
        } else {
            char digits[5];
            // Fills from the right, so digits[0] is the most significant.
            for (int i = 4; i >= 0; --i) {
                digits[i] = static_cast<char>('!' + value % 85);
                value /= 85;
            }
            // A group of k bytes needs k + 1 digits; the decoder pads them with "u" to recover the
            // k bytes.
            out.append(digits, k + 1);
            lineLength += k + 1;
        }
        // The check runs after a group is added, so a line can reach 75 characters.
        if (lineLength > 70) {
            out += "\r\n";
            lineLength = 0;
        }
    }
    out += "~>";
    return out;
}

TPredictorParams ParsePredictorParams(const TPDFDictionary* parms)
{
    TPredictorParams p;
    if (!parms)
        return p;
    // Each key falls back to the default already in p.
    p.Predictor = parms->GetInteger("Predictor", p.Predictor);
    p.Colors = parms->GetInteger("Colors", p.Colors);
    p.BitsPerComponent = parms->GetInteger("BitsPerComponent", p.BitsPerComponent);
    p.Columns = parms->GetInteger("Columns", p.Columns);
    p.EarlyChange = parms->GetInteger("EarlyChange", p.EarlyChange);
    return p;
}

namespace {

struct TFilterStage
{
    const TPDFName* Name = nullptr;
    const TPDFDictionary* Parms = nullptr;
};

std::vector<TFilterStage> CollectStages(const TPDFDictionary& dict)
{
    std::vector<TFilterStage> stages;
    TPDFObject* filter = dict.GetValue("Filter", true);
    if (const auto* name = AsKind<TPDFName>(filter)) {
        stages.push_back({name, nullptr});
    } else if (const auto* list = AsKind<TPDFArray>(filter)) {
        // Only direct names count; anything else in the array is skipped.
        for (int i = 0; i < list->Count(); ++i)
            if (const auto* item = AsKind<TPDFName>(list->Item(i)))
                stages.push_back({item, nullptr});
    }
    // Without filters, the parameters are not looked up.
    if (stages.empty())
        return stages;

    // /DP is the abbreviation inline images use; a null value counts as absent (7.3.7).
    TPDFObject* parms = dict.GetValue("DecodeParms", true);
    if (!parms || parms->IsNull())
        parms = dict.GetValue("DP", true);
    if (const auto* single = AsKind<TPDFDictionary>(parms)) {
        // A single dictionary belongs to the first filter only.
        stages.front().Parms = single;
    } else if (const auto* list = AsKind<TPDFArray>(parms)) {
        // Surplus entries on either side are ignored; a non-dictionary entry leaves that stage's
        // Parms null.
        const size_t n = std::min(stages.size(), static_cast<size_t>(list->Count()));
        for (size_t i = 0; i < n; ++i)
            stages[i].Parms = AsKind<TPDFDictionary>(list->Item(static_cast<int>(i)));
    }
    return stages;
}

} // namespace

TBytes DecodeStreamData(const TPDFStream& stream, size_t limit)
{
    const TPDFDictionary* dict = stream.Dictionary();
    if (!dict)
        return stream.RawData();
    const std::vector<TFilterStage> stages = CollectStages(*dict);

    // Stages that pass the data through copy nothing; `decoded` holds the latest real output.
    TBytes decoded;
    bool changed = false;
    for (const TFilterStage& stage : stages) {
        const std::string_view input = changed ? std::string_view(decoded) : stream.RawData();
        const TBytes& name = stage.Name->Value;
        TBytes next;
        if (name == "FlateDecode" || name == "Fl") {
            const TPredictorParams p = ParsePredictorParams(stage.Parms);
            next = FlateDecode(input, limit);
            // Without a parameter dictionary, no predictor runs.
            if (stage.Parms && p.Predictor >= 2)
                next = ApplyPredictor(next, p);
        } else if (name == "ASCII85Decode" || name == "A85") {
            next = ASCII85Decode(input);
            // ASCII85Decode caps only at kMaxDecodedSize, so the caller's smaller limit is applied
            // here.
            if (next.size() > limit)
                next.resize(limit);
        } else if (name == "LZWDecode") {
            next = LZWDecode(input, ParsePredictorParams(stage.Parms), limit);
        } else {
            // `changed` stays as it was, so the next stage reads the same input.
            continue; // image and other filters: the data stays as it is
        }
        decoded = std::move(next);
        changed = true;
    }
    // When no stage ran, the raw bytes are returned, not the empty `decoded`.
    if (!changed)
        return stream.RawData();
    return decoded;
}

} // namespace lumora
