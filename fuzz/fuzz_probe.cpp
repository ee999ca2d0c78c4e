// The quick document probe over file bytes in memory: header, cross-reference chain, the few
// objects it reads and the information list, with the empty and a fixed password, and with a
// password handed in after the first one.

#include "LumoraSmartAccess.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// Larger inputs only slow the fuzzer down; the interesting structure fits well below this.
constexpr size_t kMaxInput = size_t(1) << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    lumora::TSmartMemorySource source(bytes);
    for (const char* password : {"", "user"})
        (void)lumora::ProbeSource(source, "fuzz.pdf", password);

    lumora::TSmartPDFReader reader(source);
    if (reader.Status() != lumora::TSmartPDFReader::kUsable)
        return 0;
    lumora::TSmartPDFInfo info(reader, "");
    info.UsePassword("user");
    (void)lumora::BuildFileInfoItems("fuzz.pdf", reader.FileSize(), info);
    return 0;
}
