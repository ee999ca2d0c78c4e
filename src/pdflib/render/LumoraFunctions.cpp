#include "LumoraFunctions.h"

#include "LumoraFunctions_Math.h"
#include "LumoraRenderLimits.h"
#include "LumoraStructure.h"

#include <algorithm>
#include <cmath>

namespace lumora {

using namespace functions;

double RoundHalfEven(double value)
{
    const double lower = std::floor(value);
    const double fraction = value - lower;
    if (fraction > 0.5)
        return lower + 1;
    if (fraction == 0.5 && std::fmod(lower, 2.0) != 0)
        return lower + 1;
    return lower;
}

// --- Loader ---

std::unique_ptr<TPDFFunction> CreateFunction(TPDFObject* object)
{
    TPDFFunctionLoader loader;
    return loader.Make(object);
}

std::unique_ptr<TPDFFunction> TPDFFunctionLoader::Make(TPDFObject* object)
{
    object = ResolveOnce(object);
    const TPDFDictionary* dictionary = nullptr;
    if (const auto* stream = AsKind<TPDFStream>(object))
        dictionary = stream->Dictionary();
    else
        dictionary = AsKind<TPDFDictionary>(object);
    if (!dictionary)
        return nullptr;
    // Stitching functions may name themselves through references; both bounds together keep
    // the whole tree small whatever the file does.
    if (m_depth >= kMaxFunctionNesting || m_made >= kMaxFunctionCount)
        return nullptr;

    const auto* type = AsKind<TPDFNumeric>(dictionary->GetValue("FunctionType", true));
    if (!type)
        return nullptr;
    std::unique_ptr<TPDFFunction> function;
    switch (type->AsInteger()) {
    case 0:
        function = std::make_unique<TPDFType0Function>();
        break;
    case 2:
        function = std::make_unique<TPDFType2Function>();
        break;
    case 3:
        function = std::make_unique<TPDFType3Function>();
        break;
    case 4:
        function = std::make_unique<TPDFType4Function>();
        break;
    default:
        return nullptr;
    }
    ++m_made;
    ++m_depth;
    bool kept = false;
    try {
        kept = function->Create(object, *this);
    } catch (const ELumoraError&) {
        // Reading is lenient: data that cannot be decoded leaves no function, as a missing
        // entry would.
        kept = false;
    } catch (...) {
        --m_depth;
        throw;
    }
    --m_depth;
    return kept ? std::move(function) : nullptr;
}

std::shared_ptr<const TBytes> TPDFFunctionLoader::StreamData(const TPDFStream* stream)
{
    for (const auto& [known, data] : m_decoded)
        if (known == stream)
            return data;
    if (m_bytesUsed >= kMaxFunctionDataBytes)
        return nullptr;
    auto data = std::make_shared<const TBytes>(stream->GetDecodedData());
    if (!Charge(data->size())) {
        // One oversized stream ends the budget, so a file cannot make us decode it again and
        // again through further references.
        m_bytesUsed = kMaxFunctionDataBytes;
        return nullptr;
    }
    m_decoded.emplace_back(stream, data);
    return data;
}

bool TPDFFunctionLoader::Charge(size_t bytes)
{
    if (bytes > kMaxFunctionDataBytes - m_bytesUsed)
        return false;
    m_bytesUsed += bytes;
    return true;
}

// --- Base ---

TPDFFunction::~TPDFFunction() = default;

const TBytes& TPDFFunction::Data() const
{
    static const TBytes kEmpty;
    return m_data ? *m_data : kEmpty;
}

bool TPDFFunction::Create(TPDFObject* object, TPDFFunctionLoader& loader)
{
    object = ResolveOnce(object);
    if (auto* stream = AsKind<TPDFStream>(object)) {
        m_dictionary = stream->Dictionary();
        m_data = loader.StreamData(stream);
        if (!m_data)
            return false;
    } else {
        m_dictionary = AsKind<TPDFDictionary>(object);
    }
    m_domain = ReadNumberArray("Domain");
    m_range = ReadNumberArray("Range");
    m_inputCount = static_cast<int32_t>(m_domain.size() / 2);
    m_outputCount = static_cast<int32_t>(m_range.size() / 2);
    return true;
}

TPDFDoubleArray TPDFFunction::ReadNumberArray(std::string_view key) const
{
    TPDFDoubleArray list;
    const TPDFArray* array = m_dictionary ? m_dictionary->GetArray(key) : nullptr;
    if (!array)
        return list;
    list.reserve(static_cast<size_t>(array->Count()));
    for (int i = 0; i < array->Count(); ++i) {
        const auto* number = AsKind<TPDFNumeric>(ResolveOnce(array->Item(i)));
        list.push_back(number ? number->Value : 0.0);
    }
    return list;
}

double TPDFFunction::ReadNumber(std::string_view key, double defaultValue) const
{
    return m_dictionary ? m_dictionary->GetNumber(key, defaultValue) : defaultValue;
}

int32_t TPDFFunction::ReadInteger(std::string_view key, int32_t defaultValue) const
{
    return m_dictionary ? m_dictionary->GetInteger(key, defaultValue) : defaultValue;
}

// --- Type 0: sampled ---

namespace {

/// `bits` (1 to 32) bits starting at bit `position`, most significant bit of each byte first;
/// bytes outside the data read as 0.
uint32_t ReadSampleBits(const TBytes& data, int64_t position, int bits)
{
    const int64_t firstByte = position >= 0 ? position / 8 : (position - 7) / 8;
    const int skip = static_cast<int>(position - firstByte * 8);
    const int byteCount = (skip + bits + 7) / 8;
    uint64_t window = 0;
    for (int i = 0; i < byteCount; ++i) {
        const int64_t index = firstByte + i;
        const bool inside = index >= 0 && static_cast<uint64_t>(index) < data.size();
        window =
            (window << 8) | (inside ? static_cast<uint8_t>(data[static_cast<size_t>(index)]) : 0);
    }
    window >>= byteCount * 8 - skip - bits;
    return static_cast<uint32_t>(window & ((uint64_t(1) << bits) - 1));
}

} // namespace

bool TPDFType0Function::Create(TPDFObject* object, TPDFFunctionLoader& loader)
{
    if (!TPDFFunction::Create(object, loader))
        return false;
    m_size = ReadNumberArray("Size");
    m_bitsPerSample = ReadInteger("BitsPerSample", 0);
    m_order = ReadInteger("Order", 1);
    m_encode = ReadNumberArray("Encode");
    if (m_encode.empty()) {
        for (int32_t i = 0; i < m_inputCount; ++i) {
            m_encode.push_back(0);
            m_encode.push_back(ItemOr0(m_size, static_cast<size_t>(i)) - 1);
        }
    }
    m_decode = ReadNumberArray("Decode");
    if (m_decode.empty())
        m_decode = m_range;
    return true;
}

void TPDFType0Function::Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs)
{
    const size_t n = static_cast<size_t>(m_outputCount);
    outputs.resize(n);

    // The nearest sample, no interpolation. Positions are whole numbers well inside the exact
    // range of a double for any table the data budget admits; anything else lies outside the
    // data and reads as 0.
    double position = 0;
    double stride = static_cast<double>(n);
    for (size_t i = 0; i < static_cast<size_t>(m_inputCount); ++i) {
        const double lo = m_domain[2 * i];
        const double hi = m_domain[2 * i + 1];
        const double x = Clip(InputAt(inputs, i), lo, hi);
        const double size = ItemOr0(m_size, i);
        double e = MapLinear(x, lo, hi, ItemOr0(m_encode, 2 * i), ItemOr0(m_encode, 2 * i + 1));
        e = Clip(e, 0, size - 1);
        position += RoundHalfEven(e) * stride;
        stride *= RoundHalfEven(size);
    }

    const int bits = m_bitsPerSample;
    // 2^0 − 1 = 0: a missing BitsPerSample makes the decode mapping degenerate.
    if (bits == 0 && n > 0)
        RaiseDivisionByZero();
    if ((bits < 0 || bits > 32) && n > 0)
        RaiseInvalidOperation();
    const double maxSample = std::ldexp(1.0, bits) - 1;
    position *= bits;
    constexpr double kFar = 4.0e18; // beyond any data, inside int64_t
    const bool reachable = std::isfinite(position) && std::fabs(position) < kFar;
    const TBytes& data = Data();
    for (size_t k = 0; k < n; ++k) {
        uint32_t v = 0;
        if (reachable)
            v = ReadSampleBits(data, static_cast<int64_t>(position) + int64_t(k) * bits, bits);
        const double y =
            MapLinear(v, 0, maxSample, ItemOr0(m_decode, 2 * k), ItemOr0(m_decode, 2 * k + 1));
        outputs[k] = Clip(y, m_range[2 * k], m_range[2 * k + 1]);
    }
}

// --- Type 2: exponential interpolation ---

bool TPDFType2Function::Create(TPDFObject* object, TPDFFunctionLoader& loader)
{
    if (!TPDFFunction::Create(object, loader))
        return false;
    m_c0 = ReadNumberArray("C0");
    if (m_c0.empty())
        m_c0 = {0.0};
    m_c1 = ReadNumberArray("C1");
    if (m_c1.empty())
        m_c1 = {1.0};
    m_n = ReadNumber("N", 1);
    if (m_range.empty())
        m_outputCount = static_cast<int32_t>(m_c0.size());
    return true;
}

void TPDFType2Function::Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs)
{
    const size_t n = static_cast<size_t>(m_outputCount);
    outputs.resize(n);
    const double power = Power(InputAt(inputs, 0), m_n);
    // Positions past the end of C0 or C1 read those coefficients as 0.
    for (size_t i = 0; i < n; ++i) {
        const double c0 = ItemOr0(m_c0, i);
        outputs[i] = Finite(c0 + power * (ItemOr0(m_c1, i) - c0));
    }
}

// --- Type 3: stitching ---

bool TPDFType3Function::Create(TPDFObject* object, TPDFFunctionLoader& loader)
{
    if (!TPDFFunction::Create(object, loader))
        return false;
    m_bounds = ReadNumberArray("Bounds");
    if (const TPDFArray* list = m_dictionary ? m_dictionary->GetArray("Functions") : nullptr) {
        for (int i = 0; i < list->Count(); ++i)
            m_functions.push_back(loader.Make(list->Item(i)));
    }
    m_encode = ReadNumberArray("Encode");
    if (m_encode.empty()) {
        for (size_t i = 0; i < m_functions.size(); ++i) {
            m_encode.push_back(0);
            m_encode.push_back(1);
        }
    }
    // /Range is optional for stitching functions (ISO 32000-1 7.10.4); without it the parts
    // tell how many outputs there are, else a valid tint transform would count as having none.
    if (m_range.empty()) {
        for (const auto& part : m_functions) {
            if (part) {
                m_outputCount = part->OutputCount();
                break;
            }
        }
    }
    return true;
}

void TPDFType3Function::Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs)
{
    const size_t n = static_cast<size_t>(m_outputCount);
    outputs.resize(n);
    const size_t k = m_functions.size();
    const double domainLo = ItemOr0(m_domain, 0);
    const double domainHi = ItemOr0(m_domain, 1);
    const double x = Clip(InputAt(inputs, 0), domainLo, domainHi);

    // Subdomain i is [b(i−1), b(i)), the last one closed; b(k−1) is the domain's upper end.
    double lower = domainLo;
    for (size_t i = 0; i < k; ++i) {
        const bool last = i + 1 == k;
        if (!last && i >= m_bounds.size())
            return; // too few bounds: no subdomain holds x
        const double upper = last ? domainHi : m_bounds[i];
        if (lower <= x && (x < upper || (last && x <= upper))) {
            const double mapped =
                MapLinear(x, lower, upper, ItemOr0(m_encode, 2 * i), ItemOr0(m_encode, 2 * i + 1));
            if (TPDFFunction* part = m_functions[i].get()) {
                part->Evaluate(TPDFDoubleArray{mapped}, outputs);
                // A part with another output count must not change how many values callers
                // may read.
                outputs.resize(n);
            }
            return;
        }
        lower = upper;
    }
}

} // namespace lumora
