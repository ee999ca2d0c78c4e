#pragma once

// How the process's heap hands memory back to the system.

namespace lumora {

/// For a short run that makes and frees many documents one after the other (a split into
/// hundreds of files): freed memory is kept for the next documents instead of being handed back
/// to the system after each and faulted in again, and blocks up to 32 MiB come from the heap
/// rather than from mappings of their own. The peak stays what the run needs at once; the
/// memory goes back when the process ends. Not for a long-lived process.
void KeepFreedMemoryForReuse();

} // namespace lumora
