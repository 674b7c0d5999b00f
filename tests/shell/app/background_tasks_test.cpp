// Background tasks: one stop request for all, a bounded wait for their end, and exit holds.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "shell/app/application_handle.hpp"

namespace {

using namespace std::chrono_literals;

TEST(BackgroundTasks, StopRequestReachesEveryTaskAndTheWaitSeesThemEnd)
{
    shell::BackgroundTasks tasks;
    for (int i = 0; i < 3; ++i)
        tasks.start([](std::stop_token stop) {
            while (!stop.stop_requested())
                std::this_thread::sleep_for(10ms);
        });
    EXPECT_FALSE(tasks.wait_until_idle(50ms, 0ms));
    tasks.request_stop();
    EXPECT_TRUE(tasks.wait_until_idle(20s, 0ms));
}

TEST(BackgroundTasks, WaitIsBoundedForATaskThatDoesNotStop)
{
    shell::BackgroundTasks tasks;
    std::promise<void> release;
    tasks.start([done = release.get_future().share()](std::stop_token) { done.wait(); });
    tasks.request_stop();
    auto const start = std::chrono::steady_clock::now();
    EXPECT_FALSE(tasks.wait_until_idle(200ms, 200ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    release.set_value();
    EXPECT_TRUE(tasks.wait_until_idle(20s, 0ms));
}

// Without an exit hold the wait ends at its limit: the hold's extra time is not spent.
TEST(BackgroundTasks, WaitWithoutAHoldEndsAtItsLimit)
{
    shell::BackgroundTasks tasks;
    std::promise<void> release;
    tasks.start([done = release.get_future().share()](std::stop_token) { done.wait(); });
    tasks.request_stop();
    auto const start = std::chrono::steady_clock::now();
    EXPECT_FALSE(tasks.wait_until_idle(4s, 60s));
    // Twice the limit would mean a second wait; the margin is for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 7s);
    release.set_value();
    EXPECT_TRUE(tasks.wait_until_idle(20s, 0ms));
}

TEST(BackgroundTasks, ExitHoldKeepsTheWaitGoingPastItsLimit)
{
    shell::BackgroundTasks tasks;
    std::promise<void> holding;
    tasks.start([&](std::stop_token) {
        auto const hold = tasks.hold_exit();
        holding.set_value();
        std::this_thread::sleep_for(2s);  // the install the user chose
    });
    holding.get_future().wait();
    EXPECT_TRUE(tasks.wait_until_idle(200ms, 60s)) << "the wait gave up while the task held the exit";
}

TEST(BackgroundTasks, TaskWaitingForTheProcessEndNoLongerCountsNorHolds)
{
    auto tasks = std::make_unique<shell::BackgroundTasks>();
    tasks->start([set = tasks.get()](std::stop_token) {
        auto const hold = set->hold_exit();
        set->wait_for_process_end();  // as a restart does
    });
    EXPECT_TRUE(tasks->wait_until_idle(20s, 20s));
    // The parked thread never returns; the set must outlive it, as the application's does.
    (void)tasks.release();
}

}  // namespace
