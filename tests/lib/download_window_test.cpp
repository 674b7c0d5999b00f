// A file link that a page script opens in a new window, end to end in the program's real window:
// downloaded through the https proxy from the local server, saved, opened; no new window.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>

#include "support/fake_desktop.hpp"
#include "support/program_window.hpp"
#include "support/test_ca.hpp"
#include "support/test_server.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::FakeDesktop;

// The service domain of the zorvel_test_window build.
constexpr char const* kFileHost = "files.zorvel.test";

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
    test_support::PageServer page{{{"index.html",
                                    "<!doctype html><html><head><title>chat</title></head><body><script>\n"
                                    "window.open('" + link + "');\n"
                                    "fetch('/report?opened=true');\n"
                                    "</script></body></html>"}}};
    test_support::ProgramWindow program{"zorvel_test_window", {},
                                        {{"https_proxy", proxy.url()},
                                         {"no_proxy", ""},
                                         {"NO_PROXY", ""},
                                         {"SSL_CERT_FILE", ca.cert().string()}}};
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

}  // namespace
