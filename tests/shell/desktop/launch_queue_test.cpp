// The launch queue: one job at a time, in order, never on the caller's thread; a flood refused at the
// door.
#include "shell/desktop/launch_queue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Far more than any test here asks for: the order and threading tests are not about the limit.
constexpr shell::LaunchRule kUnlimited{1'000'000, 1h};

int count_lines(std::string const& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(LaunchQueue, RunGivesTheJobsResultFromAnotherThread)
{
    shell::LaunchQueue queue{kUnlimited};
    std::thread::id ran_on;
    auto ok = queue.run([&]() -> shell::Result<void> {
        ran_on = std::this_thread::get_id();
        return {};
    });
    EXPECT_TRUE(ok);
    EXPECT_NE(ran_on, std::this_thread::get_id());

    auto failed = queue.run([] { return shell::Result<void>{shell::fail("no browser")}; });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "no browser");
}

TEST(LaunchQueue, PostReturnsWhileTheWorkerIsBusyAndJobsRunInOrder)
{
    shell::LaunchQueue queue{kUnlimited};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::mutex mutex;
    std::vector<int> order;
    ASSERT_TRUE(queue.post([released]() -> shell::Result<void> {
        released.wait();
        return {};
    }));
    // The worker is held by the first job: posting must not wait for it.
    for (int n = 0; n < 100; ++n)
        EXPECT_TRUE(queue.post([&, n]() -> shell::Result<void> {
            std::lock_guard lock{mutex};
            order.push_back(n);
            return {};
        }));
    {
        std::lock_guard lock{mutex};
        EXPECT_TRUE(order.empty());
    }
    release.set_value();
    EXPECT_TRUE(queue.run([] { return shell::Result<void>{}; }));  // after every posted job
    std::lock_guard lock{mutex};
    ASSERT_EQ(order.size(), 100u);
    for (int n = 0; n < 100; ++n)
        EXPECT_EQ(order[static_cast<std::size_t>(n)], n);
}

TEST(LaunchQueue, CallersOnManyThreadsShareOneWorker)
{
    shell::LaunchQueue queue{kUnlimited};
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::atomic<int> done{0};
    std::mutex mutex;
    std::vector<std::thread::id> workers;
    std::vector<std::jthread> callers;
    for (int t = 0; t < 16; ++t)
        callers.emplace_back([&] {
            for (int n = 0; n < 5; ++n) {
                auto ran = queue.run([&]() -> shell::Result<void> {
                    int const now = ++running;
                    int seen = most.load();
                    while (now > seen && !most.compare_exchange_weak(seen, now)) {
                    }
                    {
                        std::lock_guard lock{mutex};
                        workers.push_back(std::this_thread::get_id());
                    }
                    std::this_thread::sleep_for(1ms);
                    --running;
                    return {};
                });
                if (ran)
                    ++done;
            }
        });
    callers.clear();
    EXPECT_EQ(done.load(), 80);
    EXPECT_EQ(most.load(), 1);
    std::lock_guard lock{mutex};
    for (auto const& id : workers)
        EXPECT_EQ(id, workers.front());
}

TEST(LaunchQueue, EndingDropsWaitingJobsAndAnswersTheirCallers)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::latch started{1};
    std::latch waiter_queued{1};
    std::atomic<int> clock_reads{0};
    std::atomic<bool> dropped_job_ran{false};
    std::optional<shell::Result<void>> dropped_result;
    std::optional<shell::Result<void>> late_run_result;
    std::optional<shell::Result<void>> late_post_result;
    std::thread waiter;
    {
        // The clock is read under the queue's lock as each job is admitted, and the job is queued before
        // that lock is let go. The destructor takes the same lock first, so once the waiter's job has
        // read the clock, the end cannot begin before that job is in the queue.
        shell::LaunchQueue queue{kUnlimited, [&] {
                                     if (++clock_reads == 2)
                                         waiter_queued.count_down();
                                     return shell::LaunchLimit::Clock::now();
                                 }};
        ASSERT_TRUE(queue.post([&, released]() -> shell::Result<void> {
            started.count_down();
            released.wait();
            // The end has begun: nothing more is taken, not even from the running job.
            late_post_result = queue.post([] { return shell::Result<void>{}; });
            return {};
        }));
        started.wait();
        waiter = std::thread{[&] {
            dropped_result = queue.run([&]() -> shell::Result<void> {
                dropped_job_ran = true;
                return {};
            });
            // The destructor answered the dropped job and now waits for the running one, which is let go
            // only after a last call that comes too late.
            late_run_result = queue.run([] { return shell::Result<void>{}; });
            release.set_value();
        }};
        waiter_queued.wait();
    }  // the destructor drops the waiting job, then lets the running job finish
    waiter.join();
    EXPECT_FALSE(dropped_job_ran.load());
    ASSERT_TRUE(dropped_result.has_value());
    ASSERT_FALSE(*dropped_result);
    EXPECT_EQ(dropped_result->error().text(), "the program is ending: the launch was dropped before its turn");
    ASSERT_TRUE(late_run_result.has_value());
    ASSERT_FALSE(*late_run_result);
    EXPECT_EQ(late_run_result->error().text(), "the program is ending: the launch was not queued");
    ASSERT_TRUE(late_post_result.has_value());
    ASSERT_FALSE(*late_post_result);
    EXPECT_EQ(late_post_result->error().text(), "the program is ending: the launch was not queued");
}

TEST(LaunchQueue, RefusesPastTheLimitWithoutRunningAndReportsEachBurstOnce)
{
    auto now = shell::LaunchLimit::Clock::time_point{} + 1h;
    shell::LaunchQueue queue{shell::LaunchRule{2, 3s}, [&] { return now; }};
    std::atomic<int> ran{0};
    auto job = [&]() -> shell::Result<void> {
        ++ran;
        return {};
    };
    std::string const refusal = "too many launches at once: refused until none is asked for 3 s";
    std::string const report =
        "too many launches at once: links, files and folders are dropped until none is asked for 3 s\n";

    testing::internal::CaptureStderr();
    EXPECT_TRUE(queue.post(job));
    EXPECT_TRUE(queue.run(job));
    auto const posted = queue.post(job);
    auto const waited = queue.run(job);
    now += 2s;
    auto const again = queue.run(job);
    std::string const first_burst = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(posted);
    EXPECT_EQ(posted.error().text(), refusal);
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error().text(), refusal);
    ASSERT_FALSE(again);
    EXPECT_EQ(first_burst, report) << "one line for the whole burst";

    // Three seconds without a request bring one launch back; the next refusal is a new burst.
    now += 3s;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(queue.run(job));
    auto const refused = queue.post(job);
    std::string const second_burst = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(refused);
    EXPECT_EQ(second_burst, report);
    EXPECT_EQ(count_lines(first_burst + second_burst), 2);

    EXPECT_FALSE(queue.run(job)) << "still refused";
    EXPECT_EQ(ran.load(), 3) << "a refused job never runs";
}

}  // namespace
