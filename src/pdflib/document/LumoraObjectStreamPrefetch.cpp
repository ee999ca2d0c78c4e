/*
 * Decodes a list of object streams ahead of time on one helper thread, in list order, and keeps
 * each content it makes until the loading thread takes it. Run and Take share the claimed set, the
 * ready map and the busy number under one mutex. Take claims a number, so the helper skips it if
 * not yet reached, and waits while the helper decodes that very number. Stop, also run by the
 * destructor, ends the loop after the current job and joins.
 */
#include "LumoraObjectStreamPrefetch.h"

#include <exception>
#include <system_error>
#include <utility>

namespace lumora {

TObjectStreamPrefetch::TObjectStreamPrefetch(std::vector<TJob> jobs, TDecode decode)
    : m_jobs(std::move(jobs)), m_decode(std::move(decode))
{
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // No thread: every stream is decoded when it is needed, as without the helper.
    }
}

TObjectStreamPrefetch::~TObjectStreamPrefetch()
{
    Stop();
}

void TObjectStreamPrefetch::Stop()
{
    {
        std::lock_guard lock(m_lock);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void TObjectStreamPrefetch::Run()
{
    for (;;) {
        TJob job;
        {
            std::lock_guard lock(m_lock);
            // Streams Take already claimed are skipped here, so they are never decoded twice.
            while (m_next < m_jobs.size() && m_claimed.count(m_jobs[m_next].Number) != 0)
                ++m_next;
            if (m_stop || m_next >= m_jobs.size())
                break;
            job = m_jobs[m_next++];
            // Set under the lock before decoding starts, so a Take for this number waits for its
            // result.
            m_busy = job.Number;
        }
        TBytes content;
        bool made = false;
        try {
            made = m_decode(job, content);
        } catch (const std::exception&) {
            made = false;
        }
        {
            std::lock_guard lock(m_lock);
            if (made)
                m_ready.emplace(job.Number, std::move(content));
            m_busy = 0;
        }
        // Wakes any Take waiting for this job to finish.
        m_changed.notify_all();
    }
    std::lock_guard lock(m_lock);
    m_busy = 0;
}

bool TObjectStreamPrefetch::Take(int32_t number, TBytes& content)
{
    std::unique_lock lock(m_lock);
    // Claiming after the wait means the helper can no longer start this stream, so false here is
    // final.
    m_changed.wait(lock, [&] { return m_busy != number; });
    m_claimed.insert(number);
    const auto it = m_ready.find(number);
    if (it == m_ready.end())
        return false;
    content = std::move(it->second);
    m_ready.erase(it);
    return true;
}

size_t TObjectStreamPrefetch::ReadyCount()
{
    std::lock_guard lock(m_lock);
    return m_ready.size();
}

} // namespace lumora
