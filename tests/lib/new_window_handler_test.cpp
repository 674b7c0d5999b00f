// The new-window handler when no thread can be started for a file link's download: it runs inside
// the webview's signal handler, so the failure must come back as one line and the browser, never as
// an exception.
#include "lib/setup.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "context/build_constants.hpp"
#include "support/fake_desktop.hpp"
#include "support/fake_file_manager.hpp"

namespace {

using namespace std::chrono_literals;

// While it lives, no new thread of this process can start: the default stack of a new thread is
// larger than the whole address space.
class ThreadsCannotStart {
public:
    ThreadsCannotStart()
    {
        pthread_getattr_default_np(&m_saved);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, std::size_t{1} << 47);
        pthread_setattr_default_np(&huge);
        pthread_attr_destroy(&huge);
    }
    ThreadsCannotStart(ThreadsCannotStart const&) = delete;
    ThreadsCannotStart& operator=(ThreadsCannotStart const&) = delete;
    ~ThreadsCannotStart()
    {
        pthread_setattr_default_np(&m_saved);
        pthread_attr_destroy(&m_saved);
    }

private:
    pthread_attr_t m_saved;
};

TEST(NewWindowHandler, AFileLinkWhoseThreadCannotStartGoesToTheBrowserWithOneLine)
{
    if (!test_support::has_session_bus())
        GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
    test_support::FakeDesktop& desktop = test_support::FakeDesktop::shared();
    desktop.fresh_download_dir();
    desktop.clear_launches();
    shell::ApplicationHandle app{std::make_shared<shell::AppState>()};
    auto const downloads = DownloadQueue::for_application(app);
    // The opener's own thread is running before threads stop starting (a scheme nothing handles
    // starts nothing).
    ASSERT_FALSE(app.opener().open_external_url("zorvel-nothing-handles-this:x"));

    std::string const link =
        "https://files." + std::string{build_constants::service_domain} + "/api/files/report.pdf?sig=1";
    auto url = shell::ParsedUrl::parse(link);
    ASSERT_TRUE(url);
    testing::internal::CaptureStderr();
    {
        ThreadsCannotStart no_threads;
        EXPECT_NO_THROW(new_window_handler(app, *downloads, std::move(*url)));
    }
    std::string const err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "in-app download failed, opening in the browser instead: cannot start a thread: Resource "
                   "temporarily unavailable\n");
    EXPECT_EQ(desktop.wait_for_launches(1, 30s), std::vector<std::string>{link});
}

}  // namespace
