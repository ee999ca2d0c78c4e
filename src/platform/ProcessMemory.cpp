#include "ProcessMemory.h"

#include <malloc.h>

namespace lumora {

void KeepFreedMemoryForReuse()
{
    // Free memory at the heap's top is returned only beyond 256 MiB (glibc's default is 128 KiB,
    // which a run of documents crosses every time one is freed).
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
}

} // namespace lumora
