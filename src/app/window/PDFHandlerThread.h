#pragma once

// The thumbnail worker thread: owns a TPDFHandler and runs its thumbnail loop, handing each of
// the loop's messages to the window's thread and waiting until the window has handled it.

#include "PDFHandler.h"

#include <QThread>
#include <atomic>
#include <cstdint>

class QObject;

namespace lumora {

class TPDFHandlerThread : public QThread, private IThumbnailReceiver
{
  public:
    /// What the thread does once started.
    enum TMode : uint8_t
    {
        kModeNone = 0,
        kModeRenderThumbnails = 1,
    };

    /// `window` is the object whose thread handles the messages (the window's thread);
    /// `receiver` handles them there. Both must outlive the thread object. `log` may be null.
    TPDFHandlerThread(QObject& window, IThumbnailReceiver& receiver, TLog* log);
    /// Stops the thread and waits for it (see Stop), then frees the handler.
    ~TPDFHandlerThread() override;

    /// Opens the file in the handler; call on the window's thread before start().
    TOpenResult Open(const TText& fileName, IPasswordPrompt& prompt);

    void SetThumbnailFolder(const TText& folder) { m_thumbnailFolder = folder; }
    const TText& ThumbnailFolder() const { return m_thumbnailFolder; }
    /// Empty means every page.
    void SetPageListText(const TBytes& text) { m_pageListText = text; }
    void SetMode(TMode mode) { m_mode = mode; }

    TPDFHandler& Handler() { return *m_handler; }
    /// Number of render threads (see TPDFHandler::SetJobs); call before start().
    void SetRenderJobs(int32_t jobs) { m_handler->SetJobs(jobs); }
    /// Renders positions `first` to `last` before the other pages still waiting. Any thread.
    void Prioritise(int32_t first, int32_t last) { m_handler->Prioritise(first, last); }

    /// Requests the stop and waits until the thread has ended. Call on the window's thread:
    /// while waiting it delivers the messages the worker sends to the window, so the two threads
    /// never wait for each other.
    void Stop();
    bool StopRequested() const { return m_stop.load(std::memory_order_acquire); }

  protected:
    void run() override;

  private:
    void MsgThumbReady(int32_t position, int32_t count) override;
    void MsgThumbsDone() override;

    QObject& m_window;
    IThumbnailReceiver& m_receiver;
    TLog* m_log;
    std::unique_ptr<TPDFHandler> m_handler;
    TText m_thumbnailFolder;
    TBytes m_pageListText;
    TMode m_mode = kModeNone;
    std::atomic<bool> m_stop{false};
};

} // namespace lumora
