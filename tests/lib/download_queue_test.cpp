// The download queue with the application's real background tasks and downloads that the test ends
// when it chooses: how many run at once, the order of the waiting links, the bounds, the end.
#include "lib/download_queue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

shell::ParsedUrl link(int n, std::size_t padding = 0)
{
    auto parsed = shell::ParsedUrl::parse("https://files.zorvel.test/api/files/f.pdf?n=" + std::to_string(n) +
                                          "&pad=" + std::string(padding, 'x'));
    EXPECT_TRUE(parsed);
    return *parsed;
}

int number_of(shell::ParsedUrl const& url)
{
    std::string_view const query = url.query().value_or("");
    return std::stoi(std::string{query.substr(2, query.find('&') - 2)});
}

// Downloads that run until the test lets them end (or the program ends), and what they saw.
class Downloads {
public:
    void run(shell::ParsedUrl const& url, std::stop_token const& stop)
    {
        int const n = number_of(url);
        std::unique_lock lock{m_mutex};
        m_started.push_back(n);
        ++m_running;
        m_most_running = std::max(m_most_running, m_running);
        m_changed.notify_all();
        m_changed.wait(lock, stop, [&] { return m_released.contains(n); });
        --m_running;
    }

    void refuse(shell::ParsedUrl const& url, shell::Error const& why)
    {
        std::lock_guard lock{m_mutex};
        m_refused.push_back(number_of(url));
        m_refusal_text = why.text();
    }

    void release(int n)
    {
        std::lock_guard lock{m_mutex};
        m_released.insert(n);
        m_changed.notify_all();
    }

    // Waits until `count` downloads have started; the numbers of those started so far.
    std::vector<int> wait_for_started(std::size_t count)
    {
        std::unique_lock lock{m_mutex};
        m_changed.wait_for(lock, 20s, [&] { return m_started.size() >= count; });
        return m_started;
    }
    std::vector<int> started()
    {
        std::lock_guard lock{m_mutex};
        return m_started;
    }
    std::vector<int> refused()
    {
        std::lock_guard lock{m_mutex};
        return m_refused;
    }
    std::string refusal_text()
    {
        std::lock_guard lock{m_mutex};
        return m_refusal_text;
    }
    int most_running()
    {
        std::lock_guard lock{m_mutex};
        return m_most_running;
    }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::vector<int> m_started;
    std::set<int> m_released;
    int m_running{0};
    int m_most_running{0};
    std::vector<int> m_refused;
    std::string m_refusal_text;
};

class DownloadQueueTest : public testing::Test {
protected:
    void TearDown() override
    {
        // Whatever a failed check left running ends before the downloads and the tasks go.
        tasks.request_stop();
        EXPECT_TRUE(tasks.wait_until_idle(20s, 0ms));
    }

    std::shared_ptr<DownloadQueue> queue(DownloadLimits limits)
    {
        return DownloadQueue::create({
            .start = [this](std::function<void(std::stop_token)> worker) { return start(std::move(worker)); },
            .run = [this](shell::ParsedUrl url, std::stop_token stop) { downloads.run(url, stop); },
            .refuse = [this](shell::ParsedUrl const& url, shell::Error const& why) { downloads.refuse(url, why); },
            .ending = tasks.stop_token(),
            .limits = limits,
        });
    }

    // How workers start; a test may make it fail.
    std::function<shell::Result<void>(std::function<void(std::stop_token)>)> start =
        [this](std::function<void(std::stop_token)> worker) { return tasks.start(std::move(worker)); };
    Downloads downloads;
    shell::BackgroundTasks tasks;
};

TEST_F(DownloadQueueTest, AFewRunAtOnceTheNextWaitInOrderAndLinksPastTheBoundAreRefused)
{
    auto const q = queue({.running = 2, .waiting = 3});
    for (int n = 0; n < 7; ++n)
        q->add(link(n));
    EXPECT_EQ(downloads.refused(), (std::vector<int>{5, 6}));
    EXPECT_EQ(downloads.refusal_text(), "too many downloads waiting (2 run at once, at most 3 wait)");

    auto started = downloads.wait_for_started(2);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(std::set<int>(started.begin(), started.end()), (std::set<int>{0, 1}));
    // Whichever download ends, the next waiting link takes its place.
    downloads.release(1);
    EXPECT_EQ(downloads.wait_for_started(3).back(), 2);
    downloads.release(0);
    EXPECT_EQ(downloads.wait_for_started(4).back(), 3);
    downloads.release(3);
    EXPECT_EQ(downloads.wait_for_started(5).back(), 4);
    for (int n : {2, 4})
        downloads.release(n);
    EXPECT_TRUE(tasks.wait_until_idle(20s, 0ms));
    EXPECT_EQ(downloads.started().size(), 5u);
    EXPECT_EQ(downloads.most_running(), 2);

    // Once everything has ended, a new link runs at once.
    q->add(link(7));
    downloads.release(7);
    EXPECT_EQ(downloads.wait_for_started(6).back(), 7);
    EXPECT_TRUE(tasks.wait_until_idle(20s, 0ms));
}

TEST_F(DownloadQueueTest, WaitingLinksArePastTheBoundWhenTheirTextIsTooLong)
{
    auto const q = queue({.running = 1, .waiting = 10, .waiting_bytes = 200});
    q->add(link(0));
    q->add(link(1, 100));
    q->add(link(2, 100));  // with link 1 past the 200 bytes
    q->add(link(3));
    EXPECT_EQ(downloads.refused(), std::vector<int>{2});
    for (int n : {0, 1, 3})
        downloads.release(n);
    EXPECT_TRUE(tasks.wait_until_idle(20s, 0ms));
    EXPECT_EQ(downloads.started(), (std::vector<int>{0, 1, 3}));
}

TEST_F(DownloadQueueTest, EndingDropsTheWaitingLinksAndTakesNoNewOnes)
{
    auto const q = queue({.running = 1, .waiting = 5});
    for (int n = 0; n < 4; ++n)
        q->add(link(n));
    ASSERT_EQ(downloads.wait_for_started(1), std::vector<int>{0});
    tasks.request_stop();
    EXPECT_TRUE(tasks.wait_until_idle(20s, 0ms));
    q->add(link(4));
    EXPECT_TRUE(tasks.wait_until_idle(20s, 0ms));
    EXPECT_EQ(downloads.started(), std::vector<int>{0});
    EXPECT_TRUE(downloads.refused().empty());
}

TEST_F(DownloadQueueTest, AWorkerThatCannotStartRefusesItsLinkAndFreesItsPlace)
{
    bool fail_next = true;
    start = [&](std::function<void(std::stop_token)> worker) -> shell::Result<void> {
        if (std::exchange(fail_next, false))
            return shell::fail("cannot start a thread: Resource temporarily unavailable");
        return tasks.start(std::move(worker));
    };
    auto const q = queue({.running = 1, .waiting = 1});
    q->add(link(0));
    EXPECT_EQ(downloads.refused(), std::vector<int>{0});
    EXPECT_EQ(downloads.refusal_text(), "cannot start a thread: Resource temporarily unavailable");
    q->add(link(1));
    q->add(link(2));
    q->add(link(3));
    EXPECT_EQ(downloads.refused(), (std::vector<int>{0, 3}));
    downloads.release(1);
    downloads.release(2);
    EXPECT_TRUE(tasks.wait_until_idle(20s, 0ms));
    EXPECT_EQ(downloads.started(), (std::vector<int>{1, 2}));
}

}  // namespace
