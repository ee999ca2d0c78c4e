#include "PDFHandlerThread.h"

#include "AppTestSupport.h"
#include "LumoraExtra.h"
#include "LumoraUtils.h"
#include "WindowTestSupport.h"

#include <QObject>
#include <QThread>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace lumora {
namespace {

using testing::TDeadlockGuard;

// Stands in for the window: lives on the test's (the window's) thread and records the messages.
class TRecorder : public QObject, public IThumbnailReceiver
{
  public:
    void MsgThumbReady(int32_t position, int32_t count) override
    {
        EXPECT_EQ(QThread::currentThread(), thread()) << "message handled off the window thread";
        Ready.emplace_back(position, count);
    }
    void MsgThumbsDone() override { ++Done; }

    std::vector<std::pair<int32_t, int32_t>> Ready;
    int Done = 0;
};

class TNoPassword : public IPasswordPrompt
{
  public:
    bool AskPassword(const TText&, TBytes&) override
    {
        ++Asked;
        return false;
    }
    void ShowMessage(const TText&, TMessageKind) override {}
    int Asked = 0;
};

class PDFHandlerThreadTest : public testing::TTempFolderTest
{
  protected:
    void SetUp() override
    {
        testing::TestApplication();
        TTempFolderTest::SetUp();
    }

    std::unique_ptr<TPDFHandlerThread> StartWorker(const std::filesystem::path& file,
                                                   int32_t jobs = 0)
    {
        auto worker = std::make_unique<TPDFHandlerThread>(m_recorder, m_recorder, nullptr);
        if (jobs > 0)
            worker->SetRenderJobs(jobs);
        m_openResult = worker->Open(Utf8ToText(file.string()), m_prompt);
        worker->SetThumbnailFolder(Utf8ToText(Folder().string()));
        worker->SetMode(TPDFHandlerThread::kModeRenderThumbnails);
        worker->start();
        return worker;
    }

    TRecorder m_recorder;
    TNoPassword m_prompt;
    TOpenResult m_openResult = TOpenResult::Failed;
};

TEST_F(PDFHandlerThreadTest, ReportsEveryPageInOrderThenDone)
{
    const auto file = Folder() / "Report.pdf";
    testing::WriteNumberedPdf(file, 3);
    auto worker = StartWorker(file);
    EXPECT_EQ(m_openResult, TOpenResult::Loaded);
    EXPECT_EQ(worker->Handler().PageCount(), 3);
    ASSERT_TRUE(testing::ProcessEventsUntil([&] { return m_recorder.Done > 0; }));
    ASSERT_TRUE(worker->wait(5000));
    const std::vector<std::pair<int32_t, int32_t>> expected = {{0, 3}, {1, 3}, {2, 3}};
    EXPECT_EQ(m_recorder.Ready, expected);
    EXPECT_EQ(m_recorder.Done, 1);
    EXPECT_EQ(m_prompt.Asked, 0);
}

// The worker is blocked in a send while the window's thread waits for it to end; the wait
// must deliver that send instead of waiting forever.
TEST_F(PDFHandlerThreadTest, StopWhileTheWorkerWaitsForTheWindowDoesNotDeadlock)
{
    const auto file = Folder() / "Long.pdf";
    testing::WriteNumberedPdf(file, 40);
    auto worker = StartWorker(file);
    // No events are handled here, so the worker's first send stays pending.
    QThread::msleep(300);
    {
        TDeadlockGuard guard(20, "stopping a worker blocked in a send");
        worker->Stop();
    }
    EXPECT_TRUE(worker->isFinished());
    EXPECT_EQ(m_recorder.Done, 0);
    EXPECT_LE(m_recorder.Ready.size(), 1u);
    // Nothing of the stopped worker arrives later.
    QCoreApplication::processEvents();
    EXPECT_LE(m_recorder.Ready.size(), 1u);
    EXPECT_EQ(m_recorder.Done, 0);
}

// Several render threads finish pages in any order; the window still sees them in page order.
TEST_F(PDFHandlerThreadTest, SeveralRenderThreadsReportPagesInOrderThenDone)
{
    const auto file = Folder() / "Report.pdf";
    testing::WriteNumberedPdf(file, 12);
    auto worker = StartWorker(file, 4);
    ASSERT_TRUE(testing::ProcessEventsUntil([&] { return m_recorder.Done > 0; }));
    ASSERT_TRUE(worker->wait(5000));
    std::vector<std::pair<int32_t, int32_t>> expected;
    for (int32_t i = 0; i < 12; ++i)
        expected.emplace_back(i, 12);
    EXPECT_EQ(m_recorder.Ready, expected);
    EXPECT_EQ(m_recorder.Done, 1);
    for (int page = 1; page <= 12; ++page)
        EXPECT_TRUE(
            std::filesystem::exists(Folder() / ("Report_" + std::to_string(page) + ".jpg")));
}

TEST_F(PDFHandlerThreadTest, StoppingSeveralRenderThreadsMidRunEndsThemAll)
{
    const auto file = Folder() / "Long.pdf";
    testing::WriteNumberedPdf(file, 400);
    auto worker = StartWorker(file, 4);
    ASSERT_TRUE(testing::ProcessEventsUntil([&] { return m_recorder.Ready.size() >= 2; }));
    {
        TDeadlockGuard guard(20, "stopping four render threads");
        worker->Stop();
    }
    EXPECT_TRUE(worker->isFinished());
    const size_t atStop = m_recorder.Ready.size();
    // Nothing arrives once the stop has completed.
    QCoreApplication::processEvents();
    QThread::msleep(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_recorder.Ready.size(), atStop);
    EXPECT_LT(atStop, 400u);
    EXPECT_EQ(m_recorder.Done, 0);
}

TEST_F(PDFHandlerThreadTest, DestroyingARunningWorkerStopsIt)
{
    const auto file = Folder() / "Long.pdf";
    // Enough pages that the worker is still busy after the first few messages.
    testing::WriteNumberedPdf(file, 3000);
    auto worker = StartWorker(file);
    ASSERT_TRUE(testing::ProcessEventsUntil([&] { return !m_recorder.Ready.empty(); }));
    {
        TDeadlockGuard guard(20, "destroying a running worker");
        worker.reset();
    }
    QCoreApplication::processEvents();
    EXPECT_LT(m_recorder.Ready.size(), 3000u);
    EXPECT_EQ(m_recorder.Done, 0);
}

TEST_F(PDFHandlerThreadTest, FileThatDoesNotLoadGivesNoPagesAndDoneAtOnce)
{
    struct Case
    {
        const char* Name;
        const char* Content; // null: no file at all
    };
    const Case cases[] = {{"Missing.pdf", nullptr}, {"Text.pdf", "not a PDF at all"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        m_recorder.Ready.clear();
        m_recorder.Done = 0;
        const auto file = Folder() / c.Name;
        if (c.Content)
            testing::WriteFile(file, c.Content);
        auto worker = StartWorker(file);
        EXPECT_EQ(m_openResult, TOpenResult::Failed);
        EXPECT_EQ(worker->Handler().PageCount(), 0);
        ASSERT_TRUE(testing::ProcessEventsUntil([&] { return m_recorder.Done > 0; }));
        EXPECT_TRUE(m_recorder.Ready.empty());
    }
}

TEST_F(PDFHandlerThreadTest, WorkerThatWasNeverStartedStopsAtOnce)
{
    TPDFHandlerThread worker(m_recorder, m_recorder, nullptr);
    TDeadlockGuard guard(5, "stopping a worker that never ran");
    worker.Stop();
    EXPECT_TRUE(m_recorder.Ready.empty());
}

} // namespace
} // namespace lumora
