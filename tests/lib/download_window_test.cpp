// A file link that a page script opens in a new window, end to end in the program's real window:
// downloaded through the https proxy from the local server, saved, opened; no new window.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/fake_desktop.hpp"
#include "support/program_window.hpp"
#include "support/temp_dir.hpp"
#include "support/test_ca.hpp"
#include "support/test_server.hpp"
#include "support/window_closer.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::FakeDesktop;

// The service domain of the zorvel_test_window build.
constexpr char const* kFileHost = "files.zorvel.test";

// The window-test build, reaching the file host only through `proxy` and trusting the test CA.
test_support::ProgramWindow program_through(test_support::TestProxy const& proxy, test_support::TestCa& ca)
{
    return test_support::ProgramWindow{
        "zorvel_test_window",
        {},
        {{"https_proxy", proxy.url()}, {"no_proxy", ""}, {"NO_PROXY", ""}, {"SSL_CERT_FILE", ca.cert().string()}}};
}

TEST(DownloadWindow, ScriptOpenedFileLinkIsDownloadedAndOpenedWithoutANewWindow)
{
    FakeDesktop& desktop = FakeDesktop::shared();
    desktop.clear_launches();
    std::filesystem::path const downloads = desktop.fresh_download_dir();

    test_support::TestCa& ca = test_support::TestCa::shared();
    test_support::TestServer files{test_support::TestServer::Scheme::Https, ca.issue({kFileHost, "127.0.0.1"})};
    files.route("/api/files/report.pdf", test_support::Route::ok("%PDF-1.4 window test"));
    test_support::TestProxy proxy{files.port()};

    std::string const link = std::string{"https://"} + kFileHost + "/api/files/report.pdf?sig=window";
    test_support::PageServer page{
        {{"index.html", "<!doctype html><html><head><title>chat</title></head><body><script>\n"
                        "window.open('" +
                            link +
                            "');\n"
                            "fetch('/report?opened=true');\n"
                            "</script></body></html>"}}};
    test_support::ProgramWindow program = program_through(proxy, ca);
    ASSERT_TRUE(page.wait_for_report("opened"));

    auto const launches = desktop.wait_for_launches(1, 60s);
    ASSERT_EQ(launches.size(), 1u) << "the saved file was not opened";
    EXPECT_NE(launches[0].find("report.pdf"), std::string::npos) << launches[0];
    EXPECT_EQ(test_support::read_file(downloads / "report.pdf"), "%PDF-1.4 window test");
    EXPECT_EQ(proxy.connect_targets(), std::vector<std::string>{std::string{kFileHost} + ":443"});
    ASSERT_EQ(files.requests().size(), 1u);
    EXPECT_EQ(files.requests()[0].query, "sig=window");

    // Only the main window is there, and the browser was not asked.
    std::string const windows = test_support::command_output({"xdotool", "search", "--onlyvisible", "--name", "."});
    EXPECT_EQ(std::count(windows.begin(), windows.end(), '\n'), 1) << windows;
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(desktop.launches().size(), 1u);
}

// The process has ended (it is gone, or a zombie waiting to be reaped).
bool has_ended(std::string const& pid)
{
    std::ifstream stat{"/proc/" + pid + "/stat"};
    std::string line;
    if (!std::getline(stat, line))
        return true;
    std::size_t const paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
}

TEST(DownloadWindow, ClosingTheWindowLeavesNoUnfinishedDownload)
{
    constexpr std::size_t kCount = 5;
    FakeDesktop& desktop = FakeDesktop::shared();
    desktop.clear_launches();
    std::filesystem::path const downloads = desktop.fresh_download_dir();

    test_support::TestCa& ca = test_support::TestCa::shared();
    test_support::TestServer files{test_support::TestServer::Scheme::Https, ca.issue({kFileHost, "127.0.0.1"})};
    // 100,000 bytes of 4,000,000, then the server falls silent for far longer than the test runs.
    files.route("/api/files/slow.pdf",
                test_support::Route{.body_size = 4000000, .stall_after = 100000, .stall_seconds = 600});
    test_support::TestProxy proxy{files.port()};

    std::string const link = std::string{"https://"} + kFileHost + "/api/files/slow.pdf?sig=window&n=";
    test_support::PageServer page{
        {{"index.html", "<!doctype html><html><head><title>chat</title></head><body><script>\n"
                        "for (let i = 0; i < " +
                            std::to_string(kCount) + "; ++i) window.open('" + link +
                            "' + i);\n"
                            "fetch('/report?opened=true');\n"
                            "</script></body></html>"}}};
    test_support::ProgramWindow program = program_through(proxy, ca);
    ASSERT_TRUE(page.wait_for_report("opened"));
    auto const window = program.wait_for_window("zorvel");
    ASSERT_TRUE(window);
    std::string pid = test_support::command_output({"xdotool", "getwindowpid", *window});
    pid.erase(std::remove(pid.begin(), pid.end(), '\n'), pid.end());
    ASSERT_FALSE(pid.empty());

    // Every download has its file and is waiting for the rest of its body.
    auto const deadline = std::chrono::steady_clock::now() + 30s;
    auto count_files = [&] {
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator{downloads}, std::filesystem::directory_iterator{}));
    };
    while (count_files() < kCount && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(count_files(), kCount);

    test_support::WindowCloser closer;
    ASSERT_TRUE(closer.ready()) << "cannot talk to the X server";
    auto const closed = std::chrono::steady_clock::now();
    closer.close(*window);
    while (!has_ended(pid) && std::chrono::steady_clock::now() - closed < 20s)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(has_ended(pid)) << "the program did not end after its window was closed";
    EXPECT_LT(std::chrono::steady_clock::now() - closed, 10s);
    EXPECT_EQ(program.stop(), 0);

    EXPECT_EQ(count_files(), 0u) << "an unfinished download was left behind";
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(desktop.launches().empty());
}

}  // namespace
