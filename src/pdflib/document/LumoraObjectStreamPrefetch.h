#pragma once

// Decoding a document's object streams on a second thread while the document loads. Loading a
// large file reads its page tree, whose nodes sit in object streams that must be inflated one
// by one before they can be parsed; a thread that inflates them ahead, from the source bytes
// alone, leaves the loading thread only the parsing. The loading thread takes each content the
// helper made instead of decoding it, and decodes anything the helper has not reached itself:
// the helper then skips it. Contents are the same either way.

#include "LumoraTypes.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace lumora {

class TObjectStreamPrefetch
{
  public:
    /// One object stream: its number and generation and its text in the source bytes.
    struct TJob
    {
        int32_t Number = 0;
        int32_t Generation = 0;
        std::string_view Text;
    };
    /// Decodes one object stream from its text alone; false when it cannot (the loading thread
    /// then decodes it its own way). Called on the helper thread: it must touch nothing shared.
    using TDecode = std::function<bool(const TJob& job, TBytes& content)>;

    /// Starts decoding `jobs` in order on a thread of its own; without a thread nothing is
    /// decoded ahead. The texts must stay valid until Stop returns.
    TObjectStreamPrefetch(std::vector<TJob> jobs, TDecode decode);
    ~TObjectStreamPrefetch();
    TObjectStreamPrefetch(const TObjectStreamPrefetch&) = delete;
    TObjectStreamPrefetch& operator=(const TObjectStreamPrefetch&) = delete;

    /// Ends the thread once the job in hand is done; the jobs not reached stay undecoded. The
    /// contents made are kept for Take.
    void Stop();
    /// Hands over the content of object stream `number` when the helper made it (waiting for
    /// it when the helper is decoding it now); each content is handed over once. False when
    /// there is none: the helper will not decode that stream any more.
    bool Take(int32_t number, TBytes& content);
    /// Contents made and not taken yet.
    size_t ReadyCount();

  private:
    void Run();

    std::vector<TJob> m_jobs;
    TDecode m_decode;
    std::mutex m_lock;
    std::condition_variable m_changed;
    size_t m_next = 0;
    bool m_stop = false;
    int32_t m_busy = 0; // the stream the helper decodes now, 0 when none
    std::unordered_map<int32_t, TBytes> m_ready;
    std::unordered_set<int32_t> m_claimed; // streams the helper must leave alone
    std::thread m_thread;
};

} // namespace lumora
