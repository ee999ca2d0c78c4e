#include "SplitOutputPool.h"

#include "LumoraDocument.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace lumora {

namespace {

// Outputs each thread may have in hand ahead of the one the caller waits for: enough to keep
// every thread busy while the caller writes, few enough that the documents held stay small.
constexpr size_t kAheadPerThread = 2;
// Blank documents made ahead of the copying thread: the one it takes next and the one after.
constexpr size_t kTargetsAhead = 2;

using TDocumentPtr = std::unique_ptr<TPDFDocument>;

// Copies the pages of output `index` into a document of their own, taken out of `library`;
// null when they could not be copied. The façade reports failures by results; only running out
// of memory can throw here, and it fails the output like a copy that did not succeed.
// `target`, when given, is the blank document made ahead for this output's `targetCount` pages.
TDocumentPtr CopyOne(TLumora& library, size_t index, const TSplitExtract& extract,
                     TDocumentPtr target = {}, int32_t targetCount = 0)
{
    TPDFDocument* source = library.SelectedDocument();
    TDocumentPtr document;
    try {
        if (target)
            library.SetExtractionTarget(std::move(target), targetCount);
        if (extract(library, index) == 1)
            document = library.DetachDocument(library.SelectedDocument());
    } catch (const std::exception&) {
        document.reset();
    }
    // A target the extraction did not take must not reach the next output's.
    library.SetExtractionTarget(nullptr, 0);
    library.SelectDocument(source);
    return document;
}

// Compresses the page contents of a copied document and writes it into memory.
TSplitProduct Finish(TLumora& library, TDocumentPtr document)
{
    TSplitProduct product;
    if (!document)
        return product;
    TPDFDocument* held = library.AdoptDocument(std::move(document));
    try {
        library.CompressPageContents();
        product.Bytes = library.SaveToString();
        product.Copied = true;
    } catch (const std::exception&) {
        product = {};
    }
    library.RemoveDocument(held);
    return product;
}

// The state the threads and the caller share; every field is guarded by `Lock`.
struct TShared
{
    std::mutex Lock;
    std::condition_variable Changed;
    std::vector<std::optional<TSplitProduct>> Slots;
    std::deque<std::pair<size_t, TDocumentPtr>> ToFinish;
    // Blank documents made ahead for the outputs to copy next (TLumora::MakeExtractionTarget).
    struct TTarget
    {
        size_t Index = 0;
        int32_t Count = 0;
        TDocumentPtr Document;
    };
    std::deque<TTarget> Targets;
    const TSplitPageCount* PageCount = nullptr;
    size_t NextTarget = 0; // no target is made for an output before this one
    size_t Next = 0;       // the next output to copy
    size_t Consumed = 0;   // outputs handed to the caller so far
    size_t Window = 0;
    int Finishers = 0; // finishing threads still running
    bool CopyingDone = false;
    bool Stop = false;

    // The output whose blank document a finishing thread should make now, or Slots.size()
    // when none is due. Only while copying goes on, for the next kTargetsAhead outputs.
    size_t TargetDue() const
    {
        if (!PageCount || !*PageCount || CopyingDone || Stop)
            return Slots.size();
        const size_t from = std::max(NextTarget, Next);
        return from < Slots.size() && from < Next + kTargetsAhead ? from : Slots.size();
    }

    void Put(size_t index, TSplitProduct product)
    {
        {
            std::lock_guard lock(Lock);
            Slots[index] = std::move(product);
        }
        Changed.notify_all();
    }
};

// The thread of the job's library: copies the outputs' pages in order and queues the documents
// for the finishers (or finishes them itself once no finisher is left).
void Copy(TShared& shared, TLumora& library, const TSplitExtract& extract)
{
    std::optional<TLumora> own; // finishes documents when no finisher runs
    for (;;) {
        size_t index = 0;
        TShared::TTarget target;
        std::vector<TShared::TTarget> stale; // freed outside the lock
        {
            std::unique_lock lock(shared.Lock);
            shared.Changed.wait(lock, [&] {
                return shared.Stop || shared.Next >= shared.Slots.size() ||
                       shared.Next < shared.Consumed + shared.Window;
            });
            if (shared.Stop || shared.Next >= shared.Slots.size())
                break;
            index = shared.Next++;
            while (!shared.Targets.empty() && shared.Targets.front().Index <= index) {
                if (shared.Targets.front().Index == index)
                    target = std::move(shared.Targets.front());
                else
                    stale.push_back(std::move(shared.Targets.front()));
                shared.Targets.pop_front();
            }
        }
        // The finishers may make the next target now.
        shared.Changed.notify_all();
        stale.clear();
        TDocumentPtr document =
            CopyOne(library, index, extract, std::move(target.Document), target.Count);
        std::unique_lock lock(shared.Lock);
        if (document && shared.Finishers > 0) {
            shared.ToFinish.emplace_back(index, std::move(document));
            lock.unlock();
            shared.Changed.notify_all();
            continue;
        }
        lock.unlock();
        if (document && !own)
            own.emplace();
        shared.Put(index, document ? Finish(*own, std::move(document)) : TSplitProduct{});
    }
    {
        std::lock_guard lock(shared.Lock);
        shared.CopyingDone = true;
    }
    shared.Changed.notify_all();
}

// Makes the blank document of output `index` ahead of the copy, unless its page count is not
// known; a document the copying thread has gone past by then is dropped.
void MakeTarget(TShared& shared, size_t index)
{
    const int32_t count = (*shared.PageCount)(index);
    TDocumentPtr document = count > 0 ? TLumora::MakeExtractionTarget(count) : nullptr;
    if (!document)
        return;
    {
        std::lock_guard lock(shared.Lock);
        if (index < shared.Next || shared.Stop)
            return; // freed below, outside the lock
        shared.Targets.push_back({index, count, std::move(document)});
    }
    shared.Changed.notify_all();
}

void FinishQueued(TShared& shared)
{
    TLumora library;
    for (;;) {
        std::pair<size_t, TDocumentPtr> job;
        size_t target = 0;
        bool making = false;
        {
            std::unique_lock lock(shared.Lock);
            shared.Changed.wait(lock, [&] {
                return shared.Stop || !shared.ToFinish.empty() || shared.CopyingDone ||
                       shared.TargetDue() < shared.Slots.size();
            });
            if (shared.Stop)
                break;
            // The copying thread is the one the others wait for: its next documents come
            // first.
            target = shared.TargetDue();
            if (target < shared.Slots.size()) {
                shared.NextTarget = target + 1;
                making = true;
            } else {
                if (shared.ToFinish.empty())
                    break;
                job = std::move(shared.ToFinish.front());
                shared.ToFinish.pop_front();
            }
        }
        if (making)
            MakeTarget(shared, target);
        else
            shared.Put(job.first, Finish(library, std::move(job.second)));
    }
    std::unique_lock lock(shared.Lock);
    --shared.Finishers;
    // The last finisher to go leaves what is queued to the copying thread's caller below.
    lock.unlock();
    shared.Changed.notify_all();
}

// Stops and joins the threads on every way out, an exception from the caller's consume
// included.
class TThreadGroup
{
  public:
    explicit TThreadGroup(TShared& shared) : m_shared(shared) {}
    ~TThreadGroup()
    {
        {
            std::lock_guard lock(m_shared.Lock);
            m_shared.Stop = true;
        }
        m_shared.Changed.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }
    TThreadGroup(const TThreadGroup&) = delete;
    TThreadGroup& operator=(const TThreadGroup&) = delete;

    // False when no thread could be made.
    template <class F> bool Start(F&& body)
    {
        try {
            m_threads.emplace_back(std::forward<F>(body));
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }

  private:
    TShared& m_shared;
    std::vector<std::thread> m_threads;
};

void MakeOnThisThread(TLumora& library, size_t from, size_t count, const TSplitExtract& extract,
                      const TSplitConsume& consume)
{
    TLumora finisher;
    for (size_t i = from; i < count; ++i) {
        TSplitProduct product = Finish(finisher, CopyOne(library, i, extract));
        if (!consume(i, product))
            return;
    }
}

} // namespace

int SplitThreadCount(size_t outputs)
{
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<int>(
        std::min<size_t>({size_t(cores), size_t(kMaxSplitThreads), std::max<size_t>(outputs, 1)}));
}

void MakeOutputsInOrder(TLumora& library, size_t count, int threads, const TSplitExtract& extract,
                        const TSplitConsume& consume, const TSplitPageCount& pageCount)
{
    if (threads <= 1 || count <= 1) {
        MakeOnThisThread(library, 0, count, extract, consume);
        return;
    }
    TShared shared;
    shared.Slots.resize(count);
    shared.Window = kAheadPerThread * size_t(threads);
    shared.PageCount = &pageCount;
    size_t resumeAt = count;
    {
        TThreadGroup group(shared);
        for (int t = 1; t < threads; ++t) {
            {
                std::lock_guard lock(shared.Lock);
                ++shared.Finishers;
            }
            if (!group.Start([&] { FinishQueued(shared); })) {
                std::lock_guard lock(shared.Lock);
                --shared.Finishers;
            }
        }
        if (!group.Start([&] { Copy(shared, library, extract); })) {
            resumeAt = 0; // no copying thread: all of it is done here once the group is gone
        } else {
            for (size_t i = 0; i < count; ++i) {
                std::optional<TSplitProduct> product;
                {
                    std::unique_lock lock(shared.Lock);
                    // A document queued when the last finisher had already gone is finished
                    // here, on the caller's thread, below.
                    shared.Changed.wait(lock, [&] {
                        return shared.Slots[i] || (shared.CopyingDone && shared.Finishers == 0);
                    });
                    if (!shared.Slots[i]) {
                        resumeAt = i;
                        break;
                    }
                    product = std::move(shared.Slots[i]);
                    shared.Slots[i].reset();
                    shared.Consumed = i + 1;
                }
                shared.Changed.notify_all();
                if (!consume(i, *product))
                    return;
            }
        }
    }
    // Only when threads could not run or ended before their work was done: the rest is made
    // here, with the threads joined and the job's library free again.
    if (resumeAt < count)
        MakeOnThisThread(library, resumeAt, count, extract, consume);
}

} // namespace lumora
