// The signals that end a session (logout's SIGTERM, a closed terminal's SIGHUP, Ctrl-C's SIGINT) sent
// to the program while downloads are in flight: it ends as when its window is closed, once, with
// status 0, and leaves no unfinished file in Downloads.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_desktop.hpp"
#include "support/program_window.hpp"
#include "support/test_ca.hpp"
#include "support/test_server.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::FakeDesktop;

// The service domain of the zorvel_test_window build.
constexpr char const* kFileHost = "files.zorvel.test";

struct SignalCase {
    char const* name;
    std::vector<int> signals;  // sent one right after the other
    friend void PrintTo(SignalCase const& c, std::ostream* out) { *out << c.name; }
};

std::string signal_case_name(testing::TestParamInfo<SignalCase> const& info)
{
    return info.param.name;
}

std::size_t count_files(std::filesystem::path const& dir)
{
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator{dir}, std::filesystem::directory_iterator{}));
}

class ExitSignal : public testing::TestWithParam<SignalCase> {};

TEST_P(ExitSignal, EndsTheProgramCleanlyAndRemovesUnfinishedDownloads)
{
    FakeDesktop& desktop = FakeDesktop::shared();
    desktop.clear_launches();
    std::filesystem::path const downloads = desktop.fresh_download_dir();

    test_support::TestCa& ca = test_support::TestCa::shared();
    test_support::TestServer files{test_support::TestServer::Scheme::Https, ca.issue({kFileHost, "127.0.0.1"})};
    // The head and the first 100,000 bytes, then the server holds the connection for longer than
    // the test runs: both downloads stay unfinished until the signal comes.
    files.route("/api/files/big.bin",
                test_support::Route{.body_size = 4000000, .stall_after = 100000, .stall_seconds = 600});
    test_support::TestProxy proxy{files.port()};

    std::string const link = std::string{"https://"} + kFileHost + "/api/files/big.bin?sig=window&n=";
    test_support::PageServer page{{{"index.html", test_support::report_page("window.open('" + link +
                                                                            "1');\n"
                                                                            "window.open('" +
                                                                            link +
                                                                            "2');\n"
                                                                            "report('opened', true);")}}};
    test_support::ProgramWindow program{
        "zorvel_test_window",
        {},
        {{"https_proxy", proxy.url()}, {"no_proxy", ""}, {"NO_PROXY", ""}, {"SSL_CERT_FILE", ca.cert().string()}}};
    ASSERT_TRUE(page.wait_for_report("opened"));

    // Both files exist ("big.bin" and "big (2).bin") and wait for the rest of their bodies.
    auto const deadline = std::chrono::steady_clock::now() + 60s;
    while (count_files(downloads) < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(count_files(downloads), 2u);

    auto const sent = std::chrono::steady_clock::now();
    for (int const signal : GetParam().signals)
        ASSERT_EQ(::kill(program.pid(), signal), 0);
    auto const status = program.wait_for_exit(30s);
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 10s);
    EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    if (WIFEXITED(*status)) {
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }

    std::vector<std::string> left;
    for (auto const& entry : std::filesystem::directory_iterator{downloads})
        left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << "left behind: " << testing::PrintToString(left);
    EXPECT_TRUE(desktop.launches().empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, ExitSignal,
                         testing::Values(SignalCase{"Term", {SIGTERM}}, SignalCase{"Int", {SIGINT}},
                                         SignalCase{"Hup", {SIGHUP}},
                                         // A session's end: the terminal hangs up, then logout.
                                         SignalCase{"HupThenTerm", {SIGHUP, SIGTERM}},
                                         SignalCase{"TermTwice", {SIGTERM, SIGTERM}}),
                         signal_case_name);

}  // namespace
