// Floods of launches from pages under Xvfb with the real WebKitGTK: the desktop sees a few of them,
// the window and the page carry on, and every command call settles.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "shell/desktop/launch_limit.hpp"
#include "support/fake_desktop.hpp"
#include "support/program_window.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::FakeDesktop;
using test_support::PageServer;
using test_support::ProgramWindow;

constexpr int kMostStarted = 100;

// Long enough without a request for the limit to let one launch through again.
long quiet_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(shell::kDesktopLaunchRule.refill + 1s).count();
}

// Waits until `last` has been launched; the launches so far. The desktop's queue runs in order, so
// every launch asked for before `last` has started by then.
std::vector<std::string> launches_through(std::string const& last)
{
    auto const deadline = std::chrono::steady_clock::now() + 120s;
    for (;;) {
        auto const launches = FakeDesktop::shared().launches();
        if (std::find(launches.begin(), launches.end(), last) != launches.end() ||
            std::chrono::steady_clock::now() >= deadline)
            // A recorder started just before may still be writing its line: give it a moment.
            return FakeDesktop::shared().wait_for_launches(launches.size() + 1, 1s);
        std::this_thread::sleep_for(100ms);
    }
}

class LaunchLimitWindow : public testing::Test {
protected:
    void SetUp() override { FakeDesktop::shared().clear_launches(); }
};

TEST_F(LaunchLimitWindow, WindowOpenFloodFromAnotherOriginStartsTheBrowserAFewTimes)
{
    // The chat page frames a page of another origin (localhost instead of 127.0.0.1), which asks for
    // 10,000 windows without a user gesture, then, after a pause, for one more.
    std::string const other_origin = fmt::format("http://localhost:{}", ZORVEL_TEST_PAGE_PORT);
    std::string const flood = test_support::report_page(fmt::format(R"(
for (let i = 0; i < 10000; i++) window.open('https://ext.zorvel.test/flood/' + i);
report('flooded', location.origin);
setTimeout(() => {{ window.open('https://ext.zorvel.test/after'); report('after', true); }}, {});
)",
                                                                    quiet_ms()));
    PageServer server{
        {{"index.html", test_support::report_page("", "<iframe src=\"" + other_origin + "/flood.html\"></iframe>")},
         {"flood.html", flood}}};
    ProgramWindow program{"zorvel_test_window"};
    EXPECT_EQ(server.wait_for_report("flooded", 600s), "\"" + other_origin + "\"");
    ASSERT_TRUE(server.wait_for_report("after"));

    auto const launches = launches_through("https://ext.zorvel.test/after");
    EXPECT_LE(launches.size(), static_cast<std::size_t>(kMostStarted));
    ASSERT_FALSE(launches.empty());
    EXPECT_NE(std::find(launches.begin(), launches.end(), "https://ext.zorvel.test/after"), launches.end())
        << "a pause lets a launch through again";
    EXPECT_NE(std::find(launches.begin(), launches.end(), "https://ext.zorvel.test/flood/0"), launches.end())
        << "the first of the flood starts";
    EXPECT_TRUE(program.wait_for_window("zorvel"));
}

TEST_F(LaunchLimitWindow, OpenUrlFloodSettlesEveryCallAndStartsTheBrowserAFewTimes)
{
    std::string const script = fmt::format(R"(
const calls = [];
for (let i = 0; i < 1000; i++)
  calls.push(window.zorvel.invoke('plugin:opener|open_url', {{url: 'https://ext.zorvel.test/url/' + i}}));
Promise.allSettled(calls).then(results => {{
  const refusals = results.filter(r => r.status === 'rejected');
  report('flood', {{opened: results.filter(r => r.status === 'fulfilled').length,
                    refused: refusals.length,
                    errors: refusals.every(r => r.reason instanceof Error),
                    messages: [...new Set(refusals.map(r => String(r.reason && r.reason.message)))]}});
  setTimeout(() => call('after', 'plugin:opener|open_url', {{url: 'https://ext.zorvel.test/after'}}), {});
}});
)",
                                           quiet_ms());
    PageServer server{{{"index.html", test_support::report_page(script)}}};
    ProgramWindow program{"zorvel_test_window"};
    auto const flood = server.wait_for_report("flood", 300s);
    ASSERT_TRUE(flood) << "not every call settled";
    EXPECT_EQ(server.wait_for_report("after"), R"({"ok":null})");

    auto const launches = launches_through("https://ext.zorvel.test/after");
    std::size_t const opened = launches.size() - 1;
    EXPECT_LE(launches.size(), static_cast<std::size_t>(kMostStarted));
    // Each call that was answered yes started the browser once; the rest were refused as errors.
    std::string const expected = fmt::format(
        R"({{"opened":{},"refused":{},"errors":true,"messages":["too many launches at once: refused until none )"
        R"(is asked for {} s"]}})",
        opened, 1000 - opened,
        std::chrono::duration_cast<std::chrono::seconds>(shell::kDesktopLaunchRule.refill).count());
    EXPECT_EQ(*flood, expected);
}

}  // namespace
