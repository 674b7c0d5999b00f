// The opener against GIO's default-application lookup (a fake desktop) and a fake file manager on
// the session bus.
#include "shell/desktop/system_opener.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_desktop.hpp"
#include "support/fake_file_manager.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::FakeDesktop;

// Far more than any test here starts: the launch limit has tests of its own.
constexpr shell::LaunchRule kUnlimited{1'000'000, 1h};

// Counts fork() calls of this process: a launch must never copy the whole program.
std::atomic<int> forks_seen{0};

void count_fork()
{
    forks_seen.fetch_add(1);
}

struct ForkCounter {
    ForkCounter()
    {
        static bool const registered = pthread_atfork(count_fork, nullptr, nullptr) == 0;
        EXPECT_TRUE(registered);
        start = forks_seen.load();
    }
    int forks() const { return forks_seen.load() - start; }
    int start{0};
};

class SystemOpenerTest : public testing::Test {
protected:
    void SetUp() override { desktop.clear_launches(); }
    FakeDesktop& desktop = FakeDesktop::shared();
    shell::SystemOpener opener{kUnlimited};
    test_support::TempDir files;
};

TEST_F(SystemOpenerTest, OpensUrlsInTheDefaultBrowser)
{
    ASSERT_TRUE(opener.open_external_url("https://example.invalid/a?b=1"));
    auto const launches = desktop.wait_for_launches(1);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0], "https://example.invalid/a?b=1");
}

TEST_F(SystemOpenerTest, LaunchesWithoutForkingTheProgram)
{
    ForkCounter counter;
    std::filesystem::path const file = files / "a.pdf";
    test_support::write_file(file, "%PDF-1.4\n");
    ASSERT_TRUE(opener.open_external_url("https://example.invalid/spawned"));
    ASSERT_TRUE(opener.open_with_default_app(file.string()));
    EXPECT_EQ(desktop.wait_for_launches(2).size(), 2u);
    EXPECT_EQ(counter.forks(), 0);
}

TEST_F(SystemOpenerTest, QueuedUrlIsHandedOverLater)
{
    ASSERT_TRUE(opener.queue_external_url("https://example.invalid/queued?q=a%20b#frag"));
    auto const launches = desktop.wait_for_launches(1);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0], "https://example.invalid/queued?q=a%20b#frag");
}

TEST_F(SystemOpenerTest, ManyLaunchesAtOnceEachHappenOnce)
{
    ForkCounter counter;
    constexpr int kThreads = 8;
    constexpr int kEach = 10;
    std::vector<std::string> expected;
    {
        std::vector<std::jthread> callers;
        for (int t = 0; t < kThreads; ++t)
            callers.emplace_back([&, t] {
                for (int n = 0; n < kEach; ++n) {
                    std::string const url = "https://example.invalid/" + std::to_string(t) + "/" + std::to_string(n);
                    if (n % 2 == 0)
                        EXPECT_TRUE(opener.queue_external_url(url));
                    else
                        EXPECT_TRUE(opener.open_external_url(url));
                }
            });
        for (int t = 0; t < kThreads; ++t)
            for (int n = 0; n < kEach; ++n)
                expected.push_back("https://example.invalid/" + std::to_string(t) + "/" + std::to_string(n));
    }
    auto launches = desktop.wait_for_launches(expected.size());
    std::sort(launches.begin(), launches.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(launches, expected);
    EXPECT_EQ(counter.forks(), 0);
}

TEST_F(SystemOpenerTest, EveryKindOfLaunchPassesOneLimit)
{
    shell::SystemOpener limited{shell::LaunchRule{3, 1h}};
    std::filesystem::path const file = files / "a.pdf";
    test_support::write_file(file, "%PDF-1.4\n");
    ASSERT_TRUE(limited.open_external_url("https://example.invalid/1"));
    ASSERT_TRUE(limited.queue_external_url("https://example.invalid/2"));
    ASSERT_TRUE(limited.open_with_default_app(file.string()));

    testing::internal::CaptureStderr();
    std::vector<shell::Result<void>> refused;
    refused.push_back(limited.open_external_url("https://example.invalid/3"));
    refused.push_back(limited.queue_external_url("https://example.invalid/4"));
    refused.push_back(limited.open_with_default_app(file.string()));
    refused.push_back(limited.reveal_in_file_manager(file));
    refused.push_back(limited.queue_reveal_in_file_manager(file));
    std::string const reported = testing::internal::GetCapturedStderr();
    for (auto const& result : refused) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), "too many launches at once: refused until none is asked for 3600 s");
    }
    EXPECT_EQ(reported,
              "too many launches at once: links, files and folders are dropped until none is asked for 3600 s\n");

    auto launches = desktop.wait_for_launches(3);
    ASSERT_EQ(launches.size(), 3u);
    std::sort(launches.begin(), launches.end());  // the file (a path or a file URI) sorts first
    EXPECT_NE(launches[0].find("a.pdf"), std::string::npos) << launches[0];
    EXPECT_EQ(launches[1], "https://example.invalid/1");
    EXPECT_EQ(launches[2], "https://example.invalid/2");
    EXPECT_EQ(desktop.launches().size(), 3u);
}

TEST_F(SystemOpenerTest, OpensAFileWithItsDefaultApplication)
{
    std::filesystem::path const file = files / "report (2).pdf";
    test_support::write_file(file, "%PDF-1.4\n");
    ASSERT_TRUE(opener.open_with_default_app(file.string()));
    auto const launches = desktop.wait_for_launches(1);
    ASSERT_EQ(launches.size(), 1u);
    // The recorder is given the file (as a path or a file URI).
    EXPECT_NE(launches[0].find("report"), std::string::npos) << launches[0];
}

TEST_F(SystemOpenerTest, OpeningFailsWithoutADefaultApplication)
{
    std::filesystem::path const file = files / "bundle.zip";
    test_support::write_file(file, "PK\x03\x04");
    auto const opened = opener.open_with_default_app(file.string());
    ASSERT_FALSE(opened);
    EXPECT_FALSE(opened.error().text().empty());
}

TEST_F(SystemOpenerTest, RevealsTheCanonicalPath)
{
    if (!test_support::has_session_bus())
        GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
    test_support::FakeFileManager manager;
    std::filesystem::create_directories(files / "real dir");
    test_support::write_file(files / "real dir/a b.txt", "x");
    std::filesystem::create_directory_symlink(files / "real dir", files / "link");
    ASSERT_TRUE(opener.reveal_in_file_manager(files / "link/../link/a b.txt"));
    auto const shown = manager.shown();
    ASSERT_EQ(shown.size(), 1u);
    std::filesystem::path const canonical = std::filesystem::canonical(files / "real dir/a b.txt");
    std::string expected = "file://" + canonical.string();
    std::string::size_type blank;
    while ((blank = expected.find(' ')) != std::string::npos)
        expected.replace(blank, 1, "%20");
    EXPECT_EQ(shown[0], std::vector<std::string>{expected});
}

TEST_F(SystemOpenerTest, QueuedRevealResolvesNowAndShowsLater)
{
    if (!test_support::has_session_bus())
        GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
    test_support::FakeFileManager manager;
    test_support::write_file(files / "q.txt", "x");
    auto const missing = opener.queue_reveal_in_file_manager(files / "gone.txt");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().text().find("gone.txt"), std::string::npos) << missing.error().text();

    ASSERT_TRUE(opener.queue_reveal_in_file_manager(files / "q.txt"));
    auto const shown = manager.wait_for_shown(1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], std::vector<std::string>{"file://" + std::filesystem::canonical(files / "q.txt").string()});
}

TEST_F(SystemOpenerTest, RevealReportsTheFileManagersError)
{
    if (!test_support::has_session_bus())
        GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
    test_support::FakeFileManager manager;
    manager.fail_with("the file manager is busy");
    test_support::write_file(files / "x.txt", "x");
    auto const revealed = opener.reveal_in_file_manager(files / "x.txt");
    ASSERT_FALSE(revealed);
    EXPECT_EQ(revealed.error().text(), "the file manager is busy");
}

TEST_F(SystemOpenerTest, RevealFailsClearlyWithoutAFileManager)
{
    if (!test_support::has_session_bus())
        GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
    test_support::write_file(files / "x.txt", "x");
    auto const revealed = opener.reveal_in_file_manager(files / "x.txt");
    ASSERT_FALSE(revealed);
    EXPECT_EQ(revealed.error().text(), "no file manager answers on the session bus (org.freedesktop.FileManager1)");
}

TEST_F(SystemOpenerTest, RevealFailsForAMissingFile)
{
    auto const revealed = opener.reveal_in_file_manager(files / "gone.txt");
    ASSERT_FALSE(revealed);
    EXPECT_NE(revealed.error().text().find("gone.txt"), std::string::npos) << revealed.error().text();
}

}  // namespace
