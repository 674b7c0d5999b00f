// Main-loop latency while a page hands many links to the desktop: the program's window is pinged
// (_NET_WM_PING, one ping in flight, one every 10 ms) while its page opens N file links that are
// downloaded and opened with their default application and N https links that go to the browser;
// then the same with N file links that are only revealed in the file manager (no application is
// started). The program is the window-test build, run as its own process; the links reach a local
// HTTPS server through a proxy, and the desktop is the tests' fake one (its "applications" record
// their arguments).
//
//   launch_bench [--smoke] [N, default 200]     (--smoke: N = 3, for a quick check that it runs)
//
// The program's launch limit lets only the first few of a burst reach the desktop: a run is over once
// the page's loop has ended, every file is saved and nothing more has been handed over for a second.
// Prints pings answered, p50, p99 and max of the ping round trip for both runs, the time the page's
// script spent in its window.open loop, how many links and files reached the desktop, and the goal
// (p99 <= 50 ms and max <= 200 ms with launches).
// Exit status 1 when the goal is missed, 2 when a run failed. Run it under a display and a session bus:
//   (from the build folder) NO_AT_BRIDGE=1 dbus-run-session --config-file=../tests/support/session-bus.conf
//     -- xvfb-run -a -s "-screen 0 1920x1080x24" ./bench/launch_bench
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "support/fake_desktop.hpp"
#include "support/fake_file_manager.hpp"
#include "support/proc_status.hpp"
#include "support/program_window.hpp"
#include "support/test_ca.hpp"
#include "support/test_server.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double P99_GOAL_MS = 50;
constexpr double MAX_GOAL_MS = 200;
constexpr auto PING_INTERVAL = 10ms;
constexpr auto PING_GIVE_UP = 10s;  // a ping unanswered this long counts as lost
constexpr auto RUN_TIME_LIMIT = 600s;
constexpr auto SETTLE_TIME = 1s;                   // with nothing more handed over this long, the run is over
constexpr auto PAGE_START_LIMIT = 60s;             // for the page's loop to begin
constexpr char FILE_HOST[] = "files.zorvel.test";  // on the window build's service domain

// Pings a top-level window the way a window manager does: a WM_PROTOCOLS client message carrying
// _NET_WM_PING, which the client sends back to the root window.
class Pinger {
public:
    explicit Pinger(Window window) : m_display{XOpenDisplay(nullptr)}, m_window{window}
    {
        if (!m_display)
            return;
        m_root = DefaultRootWindow(m_display);
        m_protocols = XInternAtom(m_display, "WM_PROTOCOLS", False);
        m_ping = XInternAtom(m_display, "_NET_WM_PING", False);
        XSelectInput(m_display, m_root, SubstructureNotifyMask);
        XFlush(m_display);
    }
    Pinger(Pinger const&) = delete;
    Pinger& operator=(Pinger const&) = delete;
    ~Pinger()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool ok() const { return m_display != nullptr; }

    // The window's owner process, from _NET_WM_PID; 0 when the window does not say.
    long owner_pid() const
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        Atom const property = XInternAtom(m_display, "_NET_WM_PID", False);
        long pid = 0;
        if (XGetWindowProperty(m_display, m_window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                               &remaining, &data) == Success &&
            data && count == 1 && format == 32)
            pid = *reinterpret_cast<long*>(data);
        if (data)
            XFree(data);
        return pid;
    }

    // The round trip of one ping, or nothing when it is not answered in time.
    std::optional<double> ping_ms()
    {
        long const serial = ++m_serial;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = m_window;
        event.xclient.message_type = m_protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(m_ping);
        event.xclient.data.l[1] = serial;  // the timestamp field, echoed back unchanged
        event.xclient.data.l[2] = static_cast<long>(m_window);
        auto const sent = Clock::now();
        XSendEvent(m_display, m_window, False, NoEventMask, &event);
        XFlush(m_display);
        auto const give_up = sent + PING_GIVE_UP;
        while (Clock::now() < give_up) {
            while (XPending(m_display)) {
                XEvent reply;
                XNextEvent(m_display, &reply);
                if (reply.type == ClientMessage && reply.xclient.message_type == m_protocols &&
                    static_cast<Atom>(reply.xclient.data.l[0]) == m_ping && reply.xclient.data.l[1] == serial)
                    return std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
            }
            pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
            ::poll(&fd, 1, 50);
        }
        return std::nullopt;
    }

private:
    Display* m_display;
    Window m_window;
    Window m_root{0};
    Atom m_protocols{0};
    Atom m_ping{0};
    long m_serial{0};
};

struct Latency {
    std::size_t sent{0};
    std::vector<double> answered_ms;
    double percentile(double p) const
    {
        if (answered_ms.empty())
            return NAN;
        std::vector<double> sorted = answered_ms;
        std::sort(sorted.begin(), sorted.end());
        auto const index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
        return sorted[std::min(index, sorted.size() - 1)];
    }
    double max() const { return answered_ms.empty() ? NAN : *std::max_element(answered_ms.begin(), answered_ms.end()); }
};

// Resident memory of a process in MiB (the cost of copying it grows with its page tables).
long resident_mib(long pid)
{
    auto const kib = test_support::proc_status_field(std::to_string(pid), "VmRSS");
    return kib ? *kib / 1024 : -1;
}

struct RunResult {
    bool ok{false};
    long program_mib{-1};
    Latency latency;
    std::string script_ms;  // the page's window.open loop, as it reported it
    double handed_over_s{0};
    std::size_t handed_over{0};
    std::size_t asked{0};
};

enum class Mode { RevealOnly, WithLaunches };

std::string bench_page(long n, Mode mode)
{
    char const* extension = mode == Mode::WithLaunches ? "pdf" : "bin";
    bool const browser_links = mode == Mode::WithLaunches;
    return test_support::report_page(fmt::format(R"(
const N = {0};
// Let the pinger see an idle window first.
setTimeout(() => {{
  fetch('/report?start=1');
  const start = performance.now();
  for (let i = 0; i < N; i++) window.open('https://{1}/api/files/f' + i + '.{2}?sig=' + i);
  if ({3}) for (let i = 0; i < N; i++) window.open('https://ext.zorvel.test/page/' + i + '?q=' + i);
  report('script_ms', Math.round(performance.now() - start));
}}, 1000);
)",
                                                 n, FILE_HOST, extension, browser_links ? "true" : "false"));
}

RunResult run(long n, Mode mode)
{
    RunResult result;
    test_support::FakeDesktop& desktop = test_support::FakeDesktop::shared();
    desktop.clear_launches();
    std::filesystem::path const downloads = desktop.fresh_download_dir();
    test_support::FakeFileManager manager;

    test_support::TestCa& ca = test_support::TestCa::shared();
    test_support::TestServer files{test_support::TestServer::Scheme::Https, ca.issue({FILE_HOST, "127.0.0.1"})};
    files.route("*", test_support::Route::ok("%PDF-1.4\n% a small file\n%%EOF\n"));
    test_support::TestProxy proxy{files.port()};
    test_support::PageServer page{{{"index.html", bench_page(n, mode)}}};
    test_support::ProgramWindow program{
        "zorvel_test_window",
        {},
        {{"https_proxy", proxy.url()}, {"no_proxy", ""}, {"NO_PROXY", ""}, {"SSL_CERT_FILE", ca.cert().string()}}};
    auto const window = program.wait_for_window("zorvel");
    if (!window) {
        fmt::print(stderr, "the program's window did not appear\n");
        return result;
    }
    Pinger pinger{static_cast<Window>(std::stoul(*window))};
    if (!pinger.ok()) {
        fmt::print(stderr, "cannot open the display\n");
        return result;
    }

    result.asked = mode == Mode::WithLaunches ? 2 * static_cast<std::size_t>(n) : static_cast<std::size_t>(n);
    auto handed_over = [&] { return mode == Mode::WithLaunches ? desktop.launches().size() : manager.shown().size(); };
    auto files_saved = [&] {
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator{downloads}, std::filesystem::directory_iterator{}));
    };
    bool script_done = false;
    auto const start = Clock::now();
    auto last_check = start;
    auto last_change = start;
    std::optional<Clock::time_point> started_at;
    std::optional<Clock::time_point> done_at;
    while (Clock::now() - start < RUN_TIME_LIMIT) {
        auto const tick = Clock::now();
        ++result.latency.sent;
        if (auto ms = pinger.ping_ms())
            result.latency.answered_ms.push_back(*ms);
        if (!done_at && Clock::now() - last_check >= 100ms) {
            last_check = Clock::now();
            for (auto const& path : page.requests()) {
                if (!started_at && path.starts_with("/report?start"))
                    started_at = last_check;
                if (path.starts_with("/report?script_ms"))
                    script_done = true;
            }
            if (std::size_t const now_handed = handed_over(); now_handed != result.handed_over) {
                result.handed_over = now_handed;
                last_change = last_check;
            }
            if (script_done && files_saved() >= static_cast<std::size_t>(n) && last_check - last_change >= SETTLE_TIME)
                done_at = last_change;
        }
        if (done_at)
            break;
        if (!started_at && Clock::now() - start >= PAGE_START_LIMIT) {
            // The window tests' page port is fixed: another run may hold it and serve its own page.
            fmt::print(stderr, "the bench page did not start within {} s (is the window tests' page port taken?)\n",
                       PAGE_START_LIMIT.count());
            return result;
        }
        std::this_thread::sleep_until(tick + PING_INTERVAL);
    }
    if (!done_at) {
        fmt::print(stderr, "the page's links were not all taken in {} s ({} of {} handed over)\n",
                   RUN_TIME_LIMIT.count(), result.handed_over, result.asked);
        return result;
    }
    // Both ends are seen by 100 ms checks.
    result.handed_over_s = std::chrono::duration<double>(*done_at - started_at.value_or(start)).count();
    result.script_ms = page.wait_for_report("script_ms", 10s).value_or("?");
    if (long const pid = pinger.owner_pid(); pid > 0)
        result.program_mib = resident_mib(pid);
    result.ok = true;
    return result;
}

void print(std::string_view name, RunResult const& r)
{
    fmt::print("{:<34} pings answered {}/{}, p50 {:.1f} ms, p99 {:.1f} ms, max {:.1f} ms; page script {} ms; "
               "{} of {} handed over to the desktop, the last {:.1f} s after the loop began; "
               "program {} MiB resident\n",
               name, r.latency.answered_ms.size(), r.latency.sent, r.latency.percentile(0.5),
               r.latency.percentile(0.99), r.latency.max(), r.script_ms, r.handed_over, r.asked, r.handed_over_s,
               r.program_mib);
}

}  // namespace

int main(int argc, char** argv)
{
    long n = 200;
    bool smoke = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view const arg = argv[i];
        if (arg == "--smoke")
            n = 3, smoke = true;
        else if (long const value = std::strtol(argv[i], nullptr, 10); value > 0)
            n = value;
        else {
            fmt::print(stderr, "usage: launch_bench [--smoke] [N]\n");
            return 2;
        }
    }
    if (!test_support::has_session_bus() || !std::getenv("DISPLAY")) {
        fmt::print(stderr, "needs a session bus and a display (dbus-run-session -- xvfb-run -a ...)\n");
        return 2;
    }
    test_support::FakeDesktop::shared();  // sets the desktop's folders before anything reads them

    fmt::print("N = {}: {} file links revealed; then {} file links opened with their application and {} "
               "https links sent to the browser\n",
               n, n, n, n);
    std::fflush(stdout);
    RunResult const reveal = run(n, Mode::RevealOnly);
    if (reveal.ok)
        print("without launches (reveal only):", reveal);
    std::fflush(stdout);
    RunResult const launches = run(n, Mode::WithLaunches);
    if (launches.ok)
        print("with launches (open + browser):", launches);
    if (!reveal.ok || !launches.ok)
        return 2;
    if (smoke) {
        fmt::print("goal with launches: not judged in a smoke run\n");
        return 0;
    }
    bool const lost = launches.latency.answered_ms.size() != launches.latency.sent;
    bool const met = !lost && launches.latency.percentile(0.99) <= P99_GOAL_MS && launches.latency.max() <= MAX_GOAL_MS;
    fmt::print("goal with launches: p99 <= {} ms and max <= {} ms (N = 200, quiet machine): {}\n", P99_GOAL_MS,
               MAX_GOAL_MS, met ? "met" : "MISSED");
    return met ? 0 : 1;
}
