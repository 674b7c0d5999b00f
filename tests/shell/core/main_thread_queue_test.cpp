// Work posted for the main thread runs there, from the main context, and never once the queue is closed.
#include "shell/core/main_thread_queue.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Runs what the default main context has ready, on this (the test's main) thread.
void run_ready_sources()
{
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

TEST(MainThreadQueue, WorkPostedFromAWorkerRunsOnTheThreadThatIteratesTheContext)
{
    // No thread owns the default context here, as between the end of the main loop and exit.
    auto queue = shell::MainThreadQueue::create();
    std::thread::id ran_on;
    std::thread worker{[&] { EXPECT_TRUE(queue->post([&] { ran_on = std::this_thread::get_id(); })); }};
    worker.join();
    EXPECT_EQ(ran_on, std::thread::id{}) << "ran at once on the posting thread";
    run_ready_sources();
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(MainThreadQueue, RunsInOrderAndWorkMayPostMore)
{
    auto queue = shell::MainThreadQueue::create();
    std::vector<int> order;
    queue->post([&] {
        order.push_back(1);
        queue->post([&] { order.push_back(3); });
    });
    queue->post([&] { order.push_back(2); });
    run_ready_sources();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(MainThreadQueue, ClosingDropsQueuedAndLaterWork)
{
    auto queue = shell::MainThreadQueue::create();
    std::atomic<int> runs{0};
    queue->post([&runs] { ++runs; });
    queue->close();
    std::thread worker{[&] { EXPECT_FALSE(queue->post([&runs] { ++runs; })); }};
    worker.join();
    run_ready_sources();
    EXPECT_EQ(runs, 0);
}

TEST(MainThreadQueue, ClosingReleasesWhatQueuedWorkHolds)
{
    auto queue = shell::MainThreadQueue::create();
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> const watch = held;
    queue->post([keep = std::move(held)] {});
    EXPECT_FALSE(watch.expired());
    queue->close();
    EXPECT_TRUE(watch.expired()) << "dropped work must let go of what it holds (a prompt's answer channel)";
    run_ready_sources();
}

}  // namespace
