#include "ThumbnailRenderPool.h"

#include "Lumora.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace lumora {

namespace {

constexpr const char* kNotLoadedText = "the document could not be loaded for rendering";

} // namespace

int32_t DefaultThumbnailJobs()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp<int32_t>(static_cast<int32_t>(std::min(cores, 64u)), 1, kMaxThumbnailJobs);
}

void TThumbnailRenderPool::SetSource(TBytes fileName, TBytes password)
{
    m_fileName = std::move(fileName);
    m_password = std::move(password);
}

TThumbnailRenderPool::~TThumbnailRenderPool() = default;

void TThumbnailRenderPool::SetJobs(int32_t jobs)
{
    m_jobs = std::clamp<int32_t>(jobs, 1, kMaxThumbnailJobs);
}

void TThumbnailRenderPool::Prioritise(int32_t first, int32_t last)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_priorityFirst = first;
        m_priorityLast = last;
    }
    m_changed.notify_all();
}

void TThumbnailRenderPool::RequestStop()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_changed.notify_all();
}

bool TThumbnailRenderPool::StopRequested() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_stop;
}

int32_t TThumbnailRenderPool::TakeNextPosition()
{
    if (m_waiting.empty())
        return -1;
    auto next = m_waiting.begin();
    if (m_priorityFirst <= m_priorityLast) {
        const auto wanted = m_waiting.lower_bound(m_priorityFirst);
        if (wanted != m_waiting.end() && *wanted <= m_priorityLast)
            next = wanted;
    }
    const int32_t position = *next;
    m_waiting.erase(next);
    return position;
}

void TThumbnailRenderPool::RenderLoop(int32_t index, const TRenderPage& render)
{
    try {
        std::unique_ptr<TLumora> own;
        TLumora* library = nullptr;
        if (index == 0 && m_lent) {
            library = m_lent;
        } else if (!StopRequested()) {
            own = std::make_unique<TLumora>();
            own->SetOpenPassword(m_password);
            if (own->LoadFromFile(m_fileName) == 1)
                library = own.get();
        }
        while (library) {
            TThumbnailResult result;
            int64_t ticket = 0;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_stop)
                    break;
                result.Position = TakeNextPosition();
                if (result.Position < 0)
                    break;
                ticket = m_nextTicket++;
            }
            try {
                render(*library, result.Position, result);
            } catch (const std::exception& error) {
                result.Error = error.what();
            }
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_finished.emplace(ticket, std::move(result));
            }
            m_changed.notify_all();
        }
    } catch (const std::exception&) {
        // Out of memory while making the library: this thread takes no more pages; Run
        // delivers what nobody can render as failed.
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        --m_runningThreads;
    }
    m_changed.notify_all();
}

bool TThumbnailRenderPool::Run(int32_t count, const TRenderPage& render, const TDeliver& deliver)
{
    const int32_t jobs = std::clamp<int32_t>(m_jobs, 1, std::max<int32_t>(count, 1));
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_waiting.clear();
        for (int32_t position = 0; position < count; ++position)
            m_waiting.insert(m_waiting.end(), position);
        m_nextTicket = 0;
        m_finished.clear();
        m_runningThreads = 0;
    }
    std::vector<std::thread> threads;
    const auto startThreads = [&](int32_t first, int32_t last) {
        for (int32_t index = first; index < last && count > 0; ++index) {
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_stop)
                    return;
                ++m_runningThreads;
            }
            try {
                threads.emplace_back([this, index, &render] { RenderLoop(index, render); });
            } catch (const std::system_error&) {
                // The system refused another thread: the ones started share the work.
                std::lock_guard<std::mutex> guard(m_lock);
                --m_runningThreads;
                return;
            }
        }
    };
    // With a lent library the first page starts at once on its own; the other threads, which
    // begin by loading copies of the document, start once it is done, so that their loading
    // does not hold the first thumbnail back on a busy machine.
    const bool firstAlone = m_lent != nullptr && jobs > 1;
    startThreads(0, firstAlone ? 1 : jobs);
    const auto afterFirst = [&] {
        if (firstAlone)
            startThreads(1, jobs);
    };

    bool completed = true;
    try {
        completed = Deliver(count, deliver, afterFirst);
    } catch (...) {
        // A receiver that fails ends the run; the threads must not outlive it.
        RequestStop();
        for (std::thread& thread : threads)
            thread.join();
        throw;
    }
    for (std::thread& thread : threads)
        thread.join();
    return completed && !StopRequested();
}

bool TThumbnailRenderPool::Deliver(int32_t count, const TDeliver& deliver,
                                   const std::function<void()>& afterFirst)
{
    for (int64_t delivered = 0; delivered < count; ++delivered) {
        TThumbnailResult result;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_changed.wait(lock, [&] {
                return m_stop || m_finished.count(delivered) > 0 || m_runningThreads == 0;
            });
            if (m_stop)
                return false;
            if (const auto found = m_finished.find(delivered); found != m_finished.end()) {
                result = std::move(found->second);
                m_finished.erase(found);
            } else {
                // Every render thread has ended (each finished page was recorded before its
                // thread counted itself out), so this ticket was never handed out.
                result.Position = TakeNextPosition();
                ++m_nextTicket;
                result.Error = kNotLoadedText;
            }
        }
        if (delivered == 0)
            afterFirst();
        deliver(result);
    }
    return true;
}

} // namespace lumora
