#pragma once

// PDF functions (ISO 32000-1 7.10): sampled (type 0), exponential interpolation (type 2),
// stitching (type 3) and PostScript calculator (type 4). They map m inputs to n outputs and serve
// the tint transforms of Separation and DeviceN colour spaces.
//
// Evaluation is deliberately simpler than the standard in places: sampled functions take the
// nearest sample instead of interpolating, and clipping differs by type (see each class).
// Floating-point faults (division by zero, undefined powers, logarithms or roots, overflow) throw
// ELumoraError instead of producing infinities or NaN; the caller reports them.

#include "LumoraTypes.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace lumora {

class TPDFObject;
class TPDFDictionary;
class TPDFStream;
class TPDFFunction;

/// A list of doubles (function domains, ranges, inputs and outputs).
using TPDFDoubleArray = std::vector<double>;

/// Rounds to the nearest integer, ties to even (2.5 gives 2, 3.5 gives 4), whatever the
/// floating-point environment's rounding mode.
double RoundHalfEven(double value);

/// Makes the function that `object` (a dictionary or a stream, references resolved) describes.
/// `/FunctionType` 0, 2, 3 or 4 selects the kind; anything else, or a missing type, gives null.
std::unique_ptr<TPDFFunction> CreateFunction(TPDFObject* object);

/// The reading context of one CreateFunction call: bounds the nesting and number of functions
/// made and the stream bytes they keep, and decodes every stream only once.
class TPDFFunctionLoader
{
  public:
    /// A function for `object` one level below the current one; null when it describes none or
    /// a bound is reached.
    std::unique_ptr<TPDFFunction> Make(TPDFObject* object);
    /// The decoded bytes of `stream`, shared between the functions of this load; null when the
    /// byte budget is used up.
    std::shared_ptr<const TBytes> StreamData(const TPDFStream* stream);
    /// Charges `bytes` of derived data against the budget; false when it does not fit.
    bool Charge(size_t bytes);

  private:
    int m_depth = 0;
    int m_made = 0;
    size_t m_bytesUsed = 0;
    std::vector<std::pair<const TPDFStream*, std::shared_ptr<const TBytes>>> m_decoded;
};

/// Base of the four function kinds.
class TPDFFunction
{
  public:
    virtual ~TPDFFunction();
    TPDFFunction(const TPDFFunction&) = delete;
    TPDFFunction& operator=(const TPDFFunction&) = delete;

    /// Reads the function from `object` (a dictionary, or a stream whose dictionary and decoded
    /// data are taken). Called once by the loader; false when the function cannot be kept (its
    /// data exceeds the loader's budget).
    virtual bool Create(TPDFObject* object, TPDFFunctionLoader& loader);
    /// Maps `inputs` (m values; missing ones read as 0) to `outputs`, which is resized to n
    /// first, keeping values already there. Throws ELumoraError on floating-point faults.
    virtual void Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs) = 0;

    /// m: half the length of /Domain.
    int32_t InputCount() const { return m_inputCount; }
    /// n: half the length of /Range (types 2 and 3 infer it when /Range is missing).
    int32_t OutputCount() const { return m_outputCount; }
    const TPDFDoubleArray& Domain() const { return m_domain; }
    const TPDFDoubleArray& Range() const { return m_range; }
    /// The function's dictionary (a stream's own dictionary), or null before Create.
    TPDFDictionary* Dictionary() const { return m_dictionary; }
    /// The decoded stream bytes; empty for a dictionary function.
    const TBytes& Data() const;

  protected:
    TPDFFunction() = default;

    /// The numbers of the array under `key` (resolved); items that are not numbers read as 0,
    /// a missing or non-array entry gives an empty list.
    TPDFDoubleArray ReadNumberArray(std::string_view key) const;
    /// The number under `key` (resolved), else `defaultValue`.
    double ReadNumber(std::string_view key, double defaultValue) const;
    /// The number under `key` (resolved) rounded to an integer, else `defaultValue`.
    int32_t ReadInteger(std::string_view key, int32_t defaultValue) const;

    TPDFDictionary* m_dictionary = nullptr;
    std::shared_ptr<const TBytes> m_data;
    TPDFDoubleArray m_domain;
    TPDFDoubleArray m_range;
    int32_t m_inputCount = 0;
    int32_t m_outputCount = 0;
};

/// Type 0: a table of samples. The nearest sample is taken (no interpolation); inputs are
/// clipped to the domain, outputs to the range.
class TPDFType0Function : public TPDFFunction
{
  public:
    bool Create(TPDFObject* object, TPDFFunctionLoader& loader) override;
    void Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs) override;

    const TPDFDoubleArray& Size() const { return m_size; }
    int32_t BitsPerSample() const { return m_bitsPerSample; }

  private:
    TPDFDoubleArray m_size;
    int32_t m_bitsPerSample = 0;
    int32_t m_order = 1;
    TPDFDoubleArray m_encode;
    TPDFDoubleArray m_decode;
};

/// Type 2: y = C0 + x^N × (C1 − C0) per output; neither input nor outputs are clipped.
class TPDFType2Function : public TPDFFunction
{
  public:
    bool Create(TPDFObject* object, TPDFFunctionLoader& loader) override;
    void Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs) override;

  private:
    TPDFDoubleArray m_c0;
    TPDFDoubleArray m_c1;
    double m_n = 1;
};

/// Type 3: one-input stitching of k functions over the subdomains that /Bounds cuts.
class TPDFType3Function : public TPDFFunction
{
  public:
    bool Create(TPDFObject* object, TPDFFunctionLoader& loader) override;
    void Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs) override;

    /// One slot per /Functions item; a slot is null when its item describes no function.
    const std::vector<std::unique_ptr<TPDFFunction>>& Functions() const { return m_functions; }

  private:
    TPDFDoubleArray m_bounds;
    TPDFDoubleArray m_encode;
    std::vector<std::unique_ptr<TPDFFunction>> m_functions;
};

/// Type 4: a PostScript calculator program, run on an operand stack that the inputs start.
class TPDFType4Function : public TPDFFunction
{
  public:
    TPDFType4Function();
    ~TPDFType4Function() override;

    bool Create(TPDFObject* object, TPDFFunctionLoader& loader) override;
    void Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs) override;

    /// Makes a function from program text alone, with `inputs` inputs and `outputs` outputs and
    /// no domain or range (neither is clipped for this kind anyway). For tools and tests.
    static std::unique_ptr<TPDFType4Function> FromProgram(std::string_view program, int32_t inputs,
                                                          int32_t outputs);

    class TProgram;

  private:
    /// False when the program's tokens do not fit the data budget (nothing is kept then).
    bool Compile(std::string_view text);

    std::unique_ptr<TProgram> m_program;
    TPDFDoubleArray m_stack;
};

} // namespace lumora
