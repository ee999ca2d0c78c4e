#pragma once

// The outputs of a split made on several threads and handed over in order. Each output is
// independent of the others once its pages are copied: the job's library copies the pages of
// one output after the other out of the one loaded source (which only it touches), and hands
// each new document to a finishing thread, which compresses its page contents and writes it into
// memory with a library object of its own. The calling thread receives the outputs strictly in
// order, so progress and the files it writes stay in the order of a one-thread run, and a failure
// stops the run there: nothing after it is written.

#include "Lumora.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace lumora {

/// One output as the pool made it.
struct TSplitProduct
{
    /// False when the pages could not be copied (the extraction gave 0).
    bool Copied = false;
    /// The whole file (TLumora::SaveToString); empty when writing it into memory failed.
    TBytes Bytes;
};

/// Copies the pages of output `index` from the selected document of `library` into a new
/// document, selected (ExtractPages or ExtractPageRanges); gives their result.
using TSplitExtract = std::function<int(TLumora& library, size_t index)>;
/// Receives output `index` on the calling thread; false stops the run.
using TSplitConsume = std::function<bool(size_t index, TSplitProduct& product)>;
/// The number of pages output `index` will hold, or 0 when it is not known ahead. Called on
/// the finishing threads.
using TSplitPageCount = std::function<int32_t(size_t index)>;

/// Threads a run of `outputs` outputs uses: one per core, at most kMaxSplitThreads, never more
/// than the outputs.
int SplitThreadCount(size_t outputs);
inline constexpr int kMaxSplitThreads = 4;

/// Makes outputs 0..count-1 and hands each to `consume` in order, on the calling thread.
/// `library` holds the source, selected; with `threads` above 1 it copies the pages on a thread
/// of its own (the caller must not touch it until the call returns) and threads - 1 threads
/// finish the documents; with 1 everything runs on the calling thread. The pool runs at most a
/// few outputs ahead of `consume`, so memory does not grow with the number of outputs.
/// `library` is left with the source selected. With `pageCount`, the finishing threads also
/// make the next outputs' blank documents ahead of the copy (TLumora::MakeExtractionTarget),
/// which takes that work off the copying thread; the outputs are the same.
void MakeOutputsInOrder(TLumora& library, size_t count, int threads, const TSplitExtract& extract,
                        const TSplitConsume& consume, const TSplitPageCount& pageCount = {});

} // namespace lumora
