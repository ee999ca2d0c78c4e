// Rebuilding a damaged file's object table: the scan over raw bytes (headers, stream data,
// trailers, object streams), then a whole load and a probe of the same bytes with the end of
// the file cut off, so that the cross-reference chain is gone and the rebuilt table is used.

#include "LumoraDocument.h"
#include "LumoraRepair.h"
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
    const lumora::TBytes bytes(reinterpret_cast<const char*>(data), size);

    lumora::TPDFRepairScanner scan(bytes);
    if (scan.Scan()) {
        scan.ExpandObjectStreams();
        for (const lumora::TRepairEntry& entry : scan.Entries())
            (void)scan.Find(entry.Number);
    }

    // Without "startxref" the chain cannot be found: the load goes through the scan.
    lumora::TBytes cut = bytes;
    const size_t startxref = cut.rfind("startxref");
    if (startxref != lumora::TBytes::npos)
        cut.resize(startxref);
    lumora::TPDFDocument doc;
    if (doc.LoadFromBytes(cut)) {
        for (int i = 0; i < doc.ObjectCount(); ++i)
            (void)doc.LoadObject(*doc.ObjectAt(i));
        (void)doc.PageCount();
        (void)doc.SaveToBytes();
    }

    lumora::TSmartMemorySource source(cut);
    (void)lumora::ProbeSource(source, "fuzz.pdf", "");
    return 0;
}
