#pragma once

// Renders the pages of one document on several threads at once. Each render thread owns its
// own library object with its own copy of the document (the library takes no locks, so no
// document is ever shared between threads); one of them may be lent the copy that is already
// loaded, which saves the first page the time of a second load. Finished pages are handed back
// on the thread that runs the pool, one at a time and in the order the pages were handed out,
// so a receiver that shows them never sees a later page fill in before an earlier one. Pages in
// the prioritised range are handed out before the others.

#include "LumoraTypes.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace lumora {

class TLumora;

/// Most render threads a pool runs; more buys nothing on the machines the program targets and
/// each thread holds a whole copy of the document.
inline constexpr int32_t kMaxThumbnailJobs = 8;

/// The number of render threads to use when nothing else is asked: one per core, at least one
/// and at most kMaxThumbnailJobs.
int32_t DefaultThumbnailJobs();

/// What happened to one page.
struct TThumbnailResult
{
    /// 0-based position of the page in the pool's list.
    int32_t Position = 0;
    /// RenderPageToFile's answer: 1 written, 2 file not created, 0 failed; 0 also when the page
    /// could not be tried at all (Error then says why).
    int Result = 0;
    /// The renderer's message text (a content error leaves a partial page and a text here).
    TBytes Message;
    /// Text of an error raised while handling the page; empty when none was.
    std::string Error;
};

class TThumbnailRenderPool
{
  public:
    /// Renders the page of `position` with `library` (the render thread's own) and fills
    /// `result` (Position is already set). Runs on a render thread; errors it raises are caught
    /// and kept in result.Error.
    using TRenderPage =
        std::function<void(TLumora& library, int32_t position, TThumbnailResult& result)>;
    /// Takes each finished page, on the thread that called Run.
    using TDeliver = std::function<void(const TThumbnailResult& result)>;

    TThumbnailRenderPool() = default;
    ~TThumbnailRenderPool();
    TThumbnailRenderPool(const TThumbnailRenderPool&) = delete;
    TThumbnailRenderPool& operator=(const TThumbnailRenderPool&) = delete;

    /// `fileName` (as LoadFromFile takes it) and `password` load each render thread's copy.
    /// Call before Run, on the thread that runs it.
    void SetSource(TBytes fileName, TBytes password);
    /// Lends a library that holds the document already loaded (selected) to the first render
    /// thread, which then starts at once. It must not be used elsewhere while Run runs.
    void LendLoadedLibrary(TLumora* library) { m_lent = library; }
    /// Number of render threads (clamped to 1..kMaxThumbnailJobs and to the number of pages).
    void SetJobs(int32_t jobs);
    int32_t Jobs() const { return m_jobs; }

    /// Positions `first` to `last` (inclusive) go before the others still waiting, in
    /// ascending order; pages already handed out are not taken back. Any thread, any time;
    /// an empty range (last < first) clears the priority.
    void Prioritise(int32_t first, int32_t last);
    /// Asks Run to end: no page is handed out any more and nothing more is delivered. Any
    /// thread, any time; Run still waits for the pages being rendered (at most one per thread).
    void RequestStop();
    bool StopRequested() const;

    /// Renders positions 0 to count - 1 with `render` and hands each result to `deliver`.
    /// Returns when every page has been delivered (true) or after a stop (false); every render
    /// thread has ended by then. A render thread whose copy of the document does not load takes
    /// no pages; when none is left, the pages still waiting are delivered as failed.
    bool Run(int32_t count, const TRenderPage& render, const TDeliver& deliver);

  private:
    struct TRenderThread;
    void RenderLoop(int32_t index, const TRenderPage& render);
    // Hands the finished pages to `deliver` in ticket order, calling `afterFirst` once the
    // first has been handed over; false when stopped.
    bool Deliver(int32_t count, const TDeliver& deliver, const std::function<void()>& afterFirst);
    // Under m_lock: the next position to render, or -1 when none is waiting.
    int32_t TakeNextPosition();

    TBytes m_fileName;
    TBytes m_password;
    TLumora* m_lent = nullptr;
    int32_t m_jobs = 1;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_stop = false;
    int32_t m_priorityFirst = 0;
    int32_t m_priorityLast = -1;
    std::set<int32_t> m_waiting;
    // Dispatch order: the n-th page handed out gets ticket n; delivery follows the tickets.
    int64_t m_nextTicket = 0;
    std::map<int64_t, TThumbnailResult> m_finished;
    int32_t m_runningThreads = 0;
};

} // namespace lumora
