// The download limit in the program's real window: a page that opens many file links gets a few
// downloads at once, the next ones wait their turn, and links past the waiting bound go to the
// browser. Closing the window drops what waits; threads and memory stay bounded however many links
// the page opens.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lib/download_queue.hpp"
#include "shell/base/file_io.hpp"
#include "support/fake_desktop.hpp"
#include "support/proc_status.hpp"
#include "support/process.hpp"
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
constexpr std::string_view kRefusedLine =
    "in-app download failed, opening in the browser instead: too many downloads waiting";

// An https proxy on 127.0.0.1 whose every tunnel leads to a server that accepts and never answers:
// the tunnel is granted at once, and then not a byte comes back, so each download waits in its TLS
// handshake (with its TLS state made) until its connect limit.
class SilentServer {
public:
    SilentServer()
    {
        // Without a download limit the program opens a connection per link: accept them all.
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
        m_listener = shell::UniqueFd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener.get(), 4096) != 0 ||
            ::getsockname(m_listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::jthread{[this](std::stop_token stop) { accept_until(stop); }};
    }

    std::uint16_t port() const { return m_port; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::size_t accepted() const { return m_accepted.load(); }

private:
    void accept_until(std::stop_token const& stop)
    {
        while (!stop.stop_requested()) {
            pollfd ready{m_listener.get(), POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            int const fd = ::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                std::this_thread::sleep_for(10ms);
                continue;
            }
            // Written before the request has been read; the client reads it once it has sent it.
            constexpr std::string_view granted = "HTTP/1.1 200 Connection established\r\n\r\n";
            (void)!::send(fd, granted.data(), granted.size(), MSG_NOSIGNAL);
            m_connections.emplace_back(fd);
            ++m_accepted;
        }
    }

    shell::UniqueFd m_listener;
    std::uint16_t m_port{0};
    std::atomic<std::size_t> m_accepted{0};
    std::vector<shell::UniqueFd> m_connections;  // the accepting thread's own
    std::jthread m_thread;                       // last: stopped and joined before the rest goes
};

// The window-test build with its standard error going to a file, so its lines can be counted.
class Program {
public:
    Program(std::vector<std::pair<std::string, std::string>> env)
        : m_process{test_support::ChildProcess::start({"sh", "-c", "exec \"$0\" 2>\"$1\"",
                                                       std::string{ZORVEL_BINARY_DIR} + "/tests/zorvel_test_window",
                                                       (m_dir.path() / "stderr").string()},
                                                      test_support::ProcessOptions{.env = std::move(env)})}
    {}

    std::string pid() const { return std::to_string(m_process.pid()); }
    std::string stderr_text() const { return test_support::read_file(m_dir.path() / "stderr"); }
    int stop() { return m_process.stop(); }
    std::size_t count_lines_starting(std::string_view prefix) const
    {
        std::ifstream in{m_dir.path() / "stderr"};
        std::size_t count = 0;
        for (std::string line; std::getline(in, line);)
            count += line.starts_with(prefix) ? 1 : 0;
        return count;
    }

private:
    test_support::TempDir m_dir{"zorvel-program"};
    test_support::ChildProcess m_process;
};

std::optional<std::string> wait_for_window()
{
    auto const deadline = std::chrono::steady_clock::now() + 60s;
    do {
        std::string const out =
            test_support::command_output({"xdotool", "search", "--onlyvisible", "--name", "^zorvel$"});
        if (auto end = out.find('\n'); end != std::string::npos && end > 0)
            return out.substr(0, end);
        std::this_thread::sleep_for(200ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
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

// Closes the program's window and waits for the program to end; the time it took.
std::chrono::steady_clock::duration close_and_wait(Program& program, std::string const& window)
{
    test_support::WindowCloser closer;
    EXPECT_TRUE(closer.ready()) << "cannot talk to the X server";
    auto const closed = std::chrono::steady_clock::now();
    closer.close(window);
    while (!has_ended(program.pid()) && std::chrono::steady_clock::now() - closed < 30s)
        std::this_thread::sleep_for(20ms);
    return std::chrono::steady_clock::now() - closed;
}

std::size_t count_entries(std::filesystem::path const& dir)
{
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator{dir}, std::filesystem::directory_iterator{}));
}

// A page whose openAll() opens `count` file links, `link` followed by 0, 1, ...; `then` runs after
// the function is defined.
std::string opening_page(std::string const& link, std::size_t count, std::string const& then)
{
    return test_support::report_page("function openAll() {\n"
                                     "  const start = performance.now();\n"
                                     "  for (let i = 0; i < " +
                                     std::to_string(count) + "; ++i) window.open('" + link +
                                     "' + i);\n"
                                     "  report('opened', Math.round(performance.now() - start));\n"
                                     "}\n" +
                                     then);
}

TEST(DownloadLimitWindow, FewRunAtOnceTheNextWaitAndLinksPastTheBoundGoToTheBrowser)
{
    constexpr std::size_t kPastTheBound = 3;
    constexpr std::size_t kCount = MAX_RUNNING_DOWNLOADS + MAX_WAITING_DOWNLOADS + kPastTheBound;
    FakeDesktop& desktop = FakeDesktop::shared();
    desktop.clear_launches();
    std::filesystem::path const downloads = desktop.fresh_download_dir();

    test_support::TestCa& ca = test_support::TestCa::shared();
    test_support::TestServer files{test_support::TestServer::Scheme::Https, ca.issue({kFileHost, "127.0.0.1"})};
    // Each running download has its file and then waits far longer than the test runs.
    files.route("/api/files/slow.pdf",
                test_support::Route{.body_size = 4000000, .stall_after = 100000, .stall_seconds = 600});
    test_support::TestProxy proxy{files.port()};

    std::string const link = std::string{"https://"} + kFileHost + "/api/files/slow.pdf?sig=window&n=";
    test_support::PageServer page{{{"index.html", opening_page(link, kCount, "openAll();\n")}}};
    Program program{
        {{"https_proxy", proxy.url()}, {"no_proxy", ""}, {"NO_PROXY", ""}, {"SSL_CERT_FILE", ca.cert().string()}}};
    ASSERT_TRUE(page.wait_for_report("opened")) << program.stderr_text();
    auto const window = wait_for_window();
    ASSERT_TRUE(window);

    // The links past the waiting bound, and only they, go to the browser at once (each browser
    // writes its own line, so their order is not the order they were started in).
    auto launches = desktop.wait_for_launches(kPastTheBound, 30s);
    std::ranges::sort(launches);
    std::vector<std::string> expected;
    for (std::size_t i = kCount - kPastTheBound; i < kCount; ++i)
        expected.push_back(link + std::to_string(i));
    EXPECT_EQ(launches, expected);
    EXPECT_EQ(program.count_lines_starting(kRefusedLine), kPastTheBound);

    // The first links run; the rest wait behind them.
    auto const deadline = std::chrono::steady_clock::now() + 30s;
    while (count_entries(downloads) < MAX_RUNNING_DOWNLOADS && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(count_entries(downloads), MAX_RUNNING_DOWNLOADS);
    std::set<std::string> started;
    for (auto const& request : files.requests())
        started.insert(request.query);
    std::set<std::string> first;
    for (std::size_t i = 0; i < MAX_RUNNING_DOWNLOADS; ++i)
        first.insert("sig=window&n=" + std::to_string(i));
    EXPECT_EQ(started, first);

    // Closing the window ends the running downloads and drops the waiting links.
    auto const took = close_and_wait(program, *window);
    EXPECT_TRUE(has_ended(program.pid())) << "the program did not end after its window was closed";
    EXPECT_LT(took, 10s);
    EXPECT_EQ(program.stop(), 0);
    EXPECT_EQ(count_entries(downloads), 0u) << "an unfinished download was left behind";
    EXPECT_EQ(files.requests().size(), MAX_RUNNING_DOWNLOADS) << "a waiting link was fetched while closing";
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(desktop.launches().size(), kPastTheBound) << "a waiting link went to the browser";
}

TEST(DownloadLimitWindow, TwoThousandStalledLinksKeepThreadsAndMemoryBounded)
{
    constexpr std::size_t kCount = 2000;
    FakeDesktop& desktop = FakeDesktop::shared();
    desktop.clear_launches();
    std::filesystem::path const downloads = desktop.fresh_download_dir();

    SilentServer silent;
    ASSERT_NE(silent.port(), 0) << "cannot listen on 127.0.0.1";
    std::string const link = std::string{"https://"} + kFileHost + "/api/files/f.pdf?sig=flood&n=";
    // The loop starts a while after the page has loaded, so the figures before it can be read.
    test_support::PageServer page{
        {{"index.html", opening_page(link, kCount, "report('ready', 1);\nsetTimeout(openAll, 3000);\n")}}};
    test_support::TestCa& ca = test_support::TestCa::shared();
    Program program{
        {{"https_proxy", silent.url()}, {"no_proxy", ""}, {"NO_PROXY", ""}, {"SSL_CERT_FILE", ca.cert().string()}}};
    ASSERT_TRUE(page.wait_for_report("ready")) << program.stderr_text();
    auto const window = wait_for_window();
    ASSERT_TRUE(window);
    std::string const pid = program.pid();
    auto const threads_before = test_support::proc_status_field(pid, "Threads");
    auto const peak_before = test_support::proc_status_field(pid, "VmHWM");
    ASSERT_TRUE(threads_before && peak_before);
    ASSERT_FALSE(page.wait_for_report("opened", 0ms)) << "the loop ran before the figures were read";

    // The most threads seen while the page opens its links, and for a while after.
    long threads_most = *threads_before;
    std::optional<std::chrono::steady_clock::time_point> opened_at;
    auto const start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < 300s) {
        if (auto threads = test_support::proc_status_field(pid, "Threads"))
            threads_most = std::max(threads_most, *threads);
        if (!opened_at && page.wait_for_report("opened", 0ms))
            opened_at = std::chrono::steady_clock::now();
        if (opened_at && std::chrono::steady_clock::now() - *opened_at > 3s)
            break;
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(opened_at) << "the page's loop did not end";
    auto const peak_after = test_support::proc_status_field(pid, "VmHWM");
    ASSERT_TRUE(peak_after);
    long const more_threads = threads_most - *threads_before;
    long const more_peak_mib = (*peak_after - *peak_before) / 1024;
    std::cout << "2000 stalled file links: threads " << *threads_before << " before, at most " << threads_most << " (+"
              << more_threads << "); peak memory " << *peak_before / 1024 << " MiB before, " << *peak_after / 1024
              << " MiB after (+" << more_peak_mib << " MiB); page loop "
              << page.wait_for_report("opened", 0ms).value_or("?") << " ms; connections " << silent.accepted() << "\n";
    EXPECT_LT(more_threads, 64);
    EXPECT_LT(more_peak_mib, 256);

    auto const took = close_and_wait(program, *window);
    EXPECT_TRUE(has_ended(program.pid())) << "the program did not end after its window was closed";
    EXPECT_LT(took, 10s);
    EXPECT_EQ(program.stop(), 0);
    EXPECT_EQ(count_entries(downloads), 0u);
    // Browsers started for the refused links may still be writing their line.
    for (std::size_t seen = desktop.launches().size();;) {
        std::this_thread::sleep_for(500ms);
        std::size_t const now = desktop.launches().size();
        if (now == seen)
            break;
        seen = now;
    }
}

}  // namespace
