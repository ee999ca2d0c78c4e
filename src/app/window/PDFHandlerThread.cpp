#include "PDFHandlerThread.h"

#include "Log.h"
#include "WindowRules.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QMetaObject>
#include <exception>
#include <string>

namespace lumora {

namespace {

// How long Stop sleeps between looks at the worker's pending messages.
constexpr int kStopPollMilliseconds = 10;

} // namespace

TPDFHandlerThread::TPDFHandlerThread(QObject& window, IThumbnailReceiver& receiver, TLog* log)
    : m_window(window), m_receiver(receiver), m_log(log),
      m_handler(std::make_unique<TPDFHandler>(
          static_cast<IThumbnailReceiver&>(*this), [this] { return StopRequested(); }, log))
{
}

TPDFHandlerThread::~TPDFHandlerThread()
{
    Stop();
}

TOpenResult TPDFHandlerThread::Open(const TText& fileName, IPasswordPrompt& prompt)
{
    return m_handler->Open(fileName, prompt);
}

void TPDFHandlerThread::Stop()
{
    m_stop.store(true, std::memory_order_release);
    // Wakes the worker if it waits for its render threads; they start no further page.
    m_handler->RequestStop();
    // The worker may be blocked in a send to the window right now, and a send already under way
    // when the stop was requested still waits for the window; so deliver those sends while
    // waiting. Only the window's queued calls are delivered, not user input, so no other handler
    // of the window runs in between.
    while (!wait(QDeadlineTimer(kStopPollMilliseconds)))
        QCoreApplication::sendPostedEvents(&m_window, QEvent::MetaCall);
}

void TPDFHandlerThread::run()
{
    if (m_mode != kModeRenderThumbnails)
        return;
    try {
        m_handler->RenderThumbnails(m_thumbnailFolder, m_pageListText, kThumbnailDpi);
    } catch (const std::exception& error) {
        // Nothing may escape a thread body; the list text was unusable or memory ran out.
        if (m_log) {
            try {
                m_log->WriteLine(std::string("[TPDFHandler]: Error:") + error.what());
            } catch (const std::exception&) {
            }
        }
    }
}

void TPDFHandlerThread::MsgThumbReady(int32_t position, int32_t count)
{
    if (StopRequested())
        return;
    QMetaObject::invokeMethod(
        &m_window, [this, position, count] { m_receiver.MsgThumbReady(position, count); },
        Qt::BlockingQueuedConnection);
}

void TPDFHandlerThread::MsgThumbsDone()
{
    if (StopRequested())
        return;
    QMetaObject::invokeMethod(
        &m_window, [this] { m_receiver.MsgThumbsDone(); }, Qt::BlockingQueuedConnection);
}

} // namespace lumora
