#include "ThumbnailRenderPool.h"

#include "AppTestSupport.h"
#include "Lumora.h"
#include "LumoraRenderPage.h"
#include "WindowTestSupport.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace lumora {
namespace {

using testing::TDeadlockGuard;

class ThumbnailRenderPoolTest : public testing::TTempFolderTest
{
  protected:
    void SetUp() override
    {
        TTempFolderTest::SetUp();
        RegisterLumoraRenderer();
    }

    // Writes a numbered document of `pages` pages, loads it into m_library and points the pool
    // at it with the loaded copy lent.
    void Prepare(int pages, int32_t jobs)
    {
        m_file = Folder() / "Numbered.pdf";
        testing::WriteNumberedPdf(m_file, pages);
        ASSERT_EQ(m_library.LoadFromFile(m_file.string()), 1);
        m_pool.SetSource(m_file.string(), {});
        m_pool.LendLoadedLibrary(&m_library);
        m_pool.SetJobs(jobs);
    }

    // Renders each page into the folder, remembering which library did it.
    TThumbnailRenderPool::TRenderPage RenderIntoFolder()
    {
        return [this](TLumora& library, int32_t position, TThumbnailResult& result) {
            const std::string path = (Folder() / (std::to_string(position + 1) + ".jpg")).string();
            result.Result = library.RenderPageToFile(96, position + 1, path, kFormatJPEG);
            std::lock_guard<std::mutex> guard(m_usedLock);
            m_used.insert(&library);
            m_pageCounts.insert(library.GetPageCount());
        };
    }

    std::filesystem::path m_file;
    TLumora m_library;
    TThumbnailRenderPool m_pool;
    std::mutex m_usedLock;
    std::set<TLumora*> m_used;
    std::set<int32_t> m_pageCounts;
};

TEST_F(ThumbnailRenderPoolTest, PagesArriveInPageOrderWhateverTheNumberOfThreads)
{
    for (const int32_t jobs : {1, 2, 4}) {
        SCOPED_TRACE(jobs);
        TThumbnailRenderPool pool;
        const auto file = Folder() / ("Doc" + std::to_string(jobs) + ".pdf");
        testing::WriteNumberedPdf(file, 14);
        TLumora library;
        ASSERT_EQ(library.LoadFromFile(file.string()), 1);
        pool.SetSource(file.string(), {});
        pool.LendLoadedLibrary(&library);
        pool.SetJobs(jobs);
        std::vector<int32_t> order;
        TDeadlockGuard guard(60, "rendering 14 pages");
        ASSERT_TRUE(pool.Run(14, RenderIntoFolder(), [&](const TThumbnailResult& result) {
            EXPECT_EQ(result.Result, 1) << result.Error;
            order.push_back(result.Position);
        }));
        std::vector<int32_t> expected(14);
        for (int32_t i = 0; i < 14; ++i)
            expected[size_t(i)] = i;
        EXPECT_EQ(order, expected);
        for (int32_t page = 1; page <= 14; ++page)
            EXPECT_TRUE(std::filesystem::exists(Folder() / (std::to_string(page) + ".jpg")));
    }
    // Every render thread had its own library with the whole document loaded.
    EXPECT_EQ(m_pageCounts, std::set<int32_t>{14});
    EXPECT_GT(m_used.size(), 3u);
}

TEST_F(ThumbnailRenderPoolTest, PrioritisedPagesGoBeforeThePagesQueuedAheadOfThem)
{
    Prepare(10, 1);
    // One thread: the order of the messages is the order of the renders.
    m_pool.Prioritise(5, 6);
    std::vector<int32_t> order;
    ASSERT_TRUE(m_pool.Run(10, RenderIntoFolder(), [&](const TThumbnailResult& result) {
        order.push_back(result.Position);
    }));
    const std::vector<int32_t> expected = {5, 6, 0, 1, 2, 3, 4, 7, 8, 9};
    EXPECT_EQ(order, expected);
}

TEST_F(ThumbnailRenderPoolTest, PriorityChangedWhileRunningAppliesToThePagesStillWaiting)
{
    Prepare(40, 2);
    std::vector<int32_t> order;
    // Pages after the first two wait for the scroll, so no thread can have taken page 37 before
    // the priority changes, however the threads are scheduled.
    std::atomic<bool> scrolled = false;
    const auto render = RenderIntoFolder();
    const auto gated = [&](TLumora& library, int32_t position, TThumbnailResult& result) {
        while (position >= 2 && !scrolled)
            std::this_thread::yield();
        render(library, position, result);
    };
    ASSERT_TRUE(m_pool.Run(40, gated, [&](const TThumbnailResult& result) {
        // The user scrolls to the end as the first thumbnail appears.
        if (order.empty()) {
            m_pool.Prioritise(38, 39);
            scrolled = true;
        }
        order.push_back(result.Position);
    }));
    ASSERT_EQ(order.size(), 40u);
    const auto at = [&](int32_t position) {
        return std::find(order.begin(), order.end(), position) - order.begin();
    };
    EXPECT_LT(at(38), at(37));
    EXPECT_LT(at(39), at(37));
    EXPECT_EQ(std::set<int32_t>(order.begin(), order.end()).size(), 40u);
}

TEST_F(ThumbnailRenderPoolTest, StopEndsEveryThreadAndDeliversNothingMore)
{
    struct Case
    {
        int32_t Jobs;
        bool FromOtherThread;
    };
    const auto file = Folder() / "Long.pdf";
    testing::WriteNumberedPdf(file, 300);
    TLumora library;
    ASSERT_EQ(library.LoadFromFile(file.string()), 1);
    for (const Case c : {Case{1, false}, Case{3, false}, Case{4, true}}) {
        SCOPED_TRACE(c.Jobs);
        TThumbnailRenderPool pool;
        pool.SetSource(file.string(), {});
        pool.LendLoadedLibrary(&library);
        pool.SetJobs(c.Jobs);
        int delivered = 0;
        std::thread stopper;
        bool result = true;
        {
            TDeadlockGuard guard(30, "stopping the render threads");
            result = pool.Run(300, RenderIntoFolder(), [&](const TThumbnailResult&) {
                if (++delivered != 3)
                    return;
                if (c.FromOtherThread) {
                    stopper = std::thread([&pool] { pool.RequestStop(); });
                    // Delivery holds no lock, so the other thread's request gets through; wait
                    // for it so the count below does not depend on how threads are scheduled.
                    while (!pool.StopRequested())
                        std::this_thread::yield();
                } else {
                    pool.RequestStop();
                }
            });
            if (stopper.joinable())
                stopper.join();
        }
        // Run has returned, so every thread has ended; nothing was delivered after the stop,
        // however many pages the threads had finished.
        EXPECT_FALSE(result);
        EXPECT_EQ(delivered, 3);
        EXPECT_TRUE(pool.StopRequested());
    }
}

TEST_F(ThumbnailRenderPoolTest, CopiesThatDoNotLoadLeaveTheWorkToTheOthers)
{
    Prepare(6, 3);
    // The file is gone after the first load: only the lent copy can render.
    std::filesystem::remove(m_file);
    std::vector<int32_t> order;
    ASSERT_TRUE(m_pool.Run(6, RenderIntoFolder(), [&](const TThumbnailResult& result) {
        EXPECT_TRUE(result.Error.empty()) << result.Error;
        order.push_back(result.Position);
    }));
    EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(m_used, std::set<TLumora*>{&m_library});

    // Without a lent copy nobody can render: every page is delivered as failed, none lost.
    TThumbnailRenderPool orphan;
    orphan.SetSource(m_file.string(), {});
    orphan.SetJobs(2);
    std::vector<int32_t> failed;
    TDeadlockGuard guard(30, "a pool whose threads cannot load the document");
    EXPECT_TRUE(orphan.Run(4, RenderIntoFolder(), [&](const TThumbnailResult& result) {
        EXPECT_FALSE(result.Error.empty());
        failed.push_back(result.Position);
    }));
    EXPECT_EQ(failed, (std::vector<int32_t>{0, 1, 2, 3}));
}

} // namespace
} // namespace lumora
