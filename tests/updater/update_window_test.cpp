// A whole update pass of a real program build under the test display: the manifest and the package
// come from a local HTTPS server behind an https_proxy, the prompt shows the German texts, the
// restart button is pressed, the AppImage is replaced and the new program starts.
//
// Runs the zorvel_test_update build: service domain zorvel.test, the public key of
// tests/fixtures/update-key, and a first pass one second after start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/base/json.hpp"
#include "shell/update/signing_key.hpp"
#include "support/process.hpp"
#include "support/program_window.hpp"
#include "support/test_ca.hpp"
#include "support/test_server.hpp"
#include "support/window_closer.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char const* kProgram = "zorvel_test_update";

// Serves a folder over HTTPS on 127.0.0.1 (the package is binary, which the routed test server's
// text bodies cannot carry).
constexpr char const* kFileServer = R"(
import functools, http.server, os, ssl, sys, time
folder, cert, key = sys.argv[1:4]
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
    # A file with a "<name>.hold" beside it is sent only once that is gone; "<name>.requested" tells
    # the test that the request came.
    def do_GET(self):
        path = self.translate_path(self.path)
        if os.path.exists(path + ".hold"):
            open(path + ".requested", "w").close()
            while os.path.exists(path + ".hold"):
                time.sleep(0.002)
        super().do_GET()
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=folder))
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("PORT", server.server_address[1], flush=True)
server.serve_forever()
)";

// Signs with the fixture key whose public half the test build carries.
std::string sign_with_fixture_key(fs::path const& file, std::string_view comment)
{
    fs::path const key = fs::path{ZORVEL_SOURCE_DIR} / "tests/fixtures/update-key/test.sec";
    fs::path const signature = file.string() + ".minisig";
    auto const signed_ = test_support::run({"minisign", "-S", "-s", key.string(), "-m", file.string(), "-x",
                                            signature.string(), "-t", std::string{comment}});
    EXPECT_EQ(signed_.exit_code, 0) << signed_.err;
    return update_test::base64(test_support::read_file(signature));
}

// Processes whose executable is `path` (the relaunched program runs in a session of its own).
std::vector<pid_t> processes_running(fs::path const& path)
{
    std::vector<pid_t> found;
    for (auto const& entry : fs::directory_iterator("/proc")) {
        std::string const name = entry.path().filename().string();
        if (!std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::error_code ec;
        auto const exe = fs::read_symlink(entry.path() / "exe", ec);
        if (!ec && (exe == path || exe.string() == path.string() + " (deleted)"))
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

std::size_t start_reports(test_support::PageServer const& page)
{
    auto const requests = page.requests();
    return static_cast<std::size_t>(std::count_if(
        requests.begin(), requests.end(), [](std::string const& r) { return r.starts_with("/report?started"); }));
}

template <typename Condition>
bool wait_until(Condition condition, std::chrono::milliseconds timeout)
{
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// The prompt opens with the focus on its "later" button; Tab moves it to the restart button.
void press_restart(std::string const& dialog)
{
    test_support::command_output({"xdotool", "windowfocus", "--sync", dialog});
    test_support::command_output({"xdotool", "key", "--clearmodifiers", "Tab", "Return"});
}

using test_support::close_window;  // the window may be gone already (a restart closes it): no failure
using test_support::WindowCloser;

TEST(UpdateWindow, PromptInGermanRestartInstallsAndStartsTheNewProgram)
{
    fs::path const program = fs::path{ZORVEL_BINARY_DIR} / "tests" / kProgram;
    if (!fs::exists(program))
        GTEST_SKIP() << "the " << kProgram << " build is not there";

    test_support::TempDir work{"zorvel-update-window"};
    // The running program's AppImage: any executable will do, it is only replaced.
    fs::path const appimage = work / "zorvel.AppImage";
    test_support::write_file(appimage, test_support::read_file("/bin/true"), 0755);

    // The new release is the test build itself, so the restarted program shows a window too.
    fs::path const site = work / "site";
    fs::path const package = site / "pkg" / "zorvel-1.4.0.AppImage";
    std::string const package_bytes = test_support::read_file(program);
    test_support::write_file(package, package_bytes, 0755);
    shell::JsonValue const manifest{{"version", "v1.4.0"},
                                    {"pub_date", "2024-05-01T12:00:00Z"},
                                    {"platforms",
                                     {{"linux-x86_64-appimage",
                                       {{"url", "https://zorvel.test/pkg/zorvel-1.4.0.AppImage"},
                                        {"signature", sign_with_fixture_key(package, "version:1.4.0")}}}}}};
    test_support::write_file(site / "desktop" / "latest.json", manifest.dump());

    test_support::TestCa& ca = test_support::TestCa::shared();
    test_support::ServerCertificate const certificate = ca.issue({"zorvel.test", "127.0.0.1"});
    auto server = test_support::ChildProcess::start(
        {"python3", "-c", kFileServer, site.string(), certificate.cert.string(), certificate.key.string()});
    auto const port_line = server.read_line(60s);
    ASSERT_TRUE(port_line && port_line->starts_with("PORT ")) << "the file server did not start";
    test_support::TestProxy proxy{static_cast<std::uint16_t>(std::stoi(port_line->substr(5)))};

    test_support::PageServer page{
        {{"index.html", "<!doctype html><html><head><title>chat</title></head><body><script>\n"
                        "fetch('/report?started=' + Date.now());\n"
                        "</script></body></html>"}}};
    test_support::ProgramWindow running{kProgram,
                                        {},
                                        {{"https_proxy", proxy.url()},
                                         {"no_proxy", ""},
                                         {"NO_PROXY", ""},
                                         {"SSL_CERT_FILE", ca.cert().string()},
                                         {"APPIMAGE", appimage.string()},
                                         {"XDG_CACHE_HOME", (work / "cache").string()},
                                         {"XDG_DATA_HOME", (work / "data").string()},
                                         {"LC_ALL", ""},
                                         {"LC_MESSAGES", ""},
                                         {"LANG", "de_DE.UTF-8"}}};
    ASSERT_TRUE(page.wait_for_report("started"));

    auto const dialog = running.wait_for_window("Update bereit", 180s);
    ASSERT_TRUE(dialog) << "no update prompt with the German title";
    EXPECT_EQ(proxy.connect_targets().front(), "zorvel.test:443");
    EXPECT_EQ(test_support::read_file(appimage), test_support::read_file("/bin/true")) << "installed before the answer";

    press_restart(*dialog);

    EXPECT_TRUE(wait_until([&] { return test_support::read_file(appimage) == package_bytes; }, 120s))
        << "the AppImage was not replaced";
    EXPECT_TRUE(wait_until([&] { return start_reports(page) >= 2; }, 120s)) << "the new program did not start";
    EXPECT_TRUE(wait_until([&] { return !processes_running(appimage).empty(); }, 60s));

    for (pid_t const pid : processes_running(appimage))
        ::kill(pid, SIGTERM);
    wait_until([&] { return processes_running(appimage).empty(); }, 10s);
    for (pid_t const pid : processes_running(appimage))
        ::kill(pid, SIGKILL);
}

}  // namespace

namespace {

// The program under test with its standard error in a file and its exit status at hand.
class RunningProgram {
public:
    RunningProgram(fs::path const& program, fs::path const& err_file,
                   std::vector<std::pair<std::string, std::string>> const& env)
    {
        std::vector<std::string> entries;
        for (char** e = environ; *e; ++e) {
            std::string const entry{*e};
            auto const name = entry.substr(0, entry.find('='));
            if (std::none_of(env.begin(), env.end(), [&](auto const& kv) { return kv.first == name; }))
                entries.push_back(entry);
        }
        for (auto const& [name, value] : env)
            entries.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& e : entries)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string path = program.string();
        char* argv[] = {path.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    RunningProgram(RunningProgram const&) = delete;
    RunningProgram& operator=(RunningProgram const&) = delete;
    ~RunningProgram()
    {
        if (m_status)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }

    // The wait status once the program has ended within `timeout`.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout)
    {
        auto const deadline = std::chrono::steady_clock::now() + timeout;
        while (!m_status) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
                m_status = status;
            else if (std::chrono::steady_clock::now() > deadline)
                break;
            else
                std::this_thread::sleep_for(20ms);
        }
        return m_status;
    }

    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid{-1};
    std::optional<int> m_status;
};

// A release 1.4.0 served over HTTPS through a proxy, and the page the program shows.
class UpdateScene : public testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(program()))
            GTEST_SKIP() << "the " << kProgram << " build is not there";
        reset_appimage();
        fs::path const package = m_work / "site" / "pkg" / "zorvel-1.4.0.AppImage";
        m_package_bytes = test_support::read_file(program());
        test_support::write_file(package, m_package_bytes, 0755);
        shell::JsonValue const manifest{{"version", "1.4.0"},
                                        {"platforms",
                                         {{"linux-x86_64-appimage",
                                           {{"url", "https://zorvel.test/pkg/zorvel-1.4.0.AppImage"},
                                            {"signature", sign_with_fixture_key(package, "version:1.4.0")}}}}}};
        test_support::write_file(m_work / "site" / "desktop" / "latest.json", manifest.dump());
        test_support::TestCa& ca = test_support::TestCa::shared();
        m_certificate = ca.issue({"zorvel.test", "127.0.0.1"});
        m_server.emplace(test_support::ChildProcess::start({"python3", "-c", kFileServer, (m_work / "site").string(),
                                                            m_certificate.cert.string(), m_certificate.key.string()}));
        auto const port_line = m_server->read_line(10s);
        ASSERT_TRUE(port_line && port_line->starts_with("PORT ")) << "the file server did not start";
        m_proxy.emplace(static_cast<std::uint16_t>(std::stoi(port_line->substr(5))));
    }

    void TearDown() override { end_restarted_programs(); }

    static fs::path program() { return fs::path{ZORVEL_BINARY_DIR} / "tests" / kProgram; }
    fs::path appimage() const { return m_work / "zorvel.AppImage"; }
    fs::path err_file() const { return m_work / "stderr"; }
    void reset_appimage() const
    {
        fs::remove(appimage());
        test_support::write_file(appimage(), test_support::read_file("/bin/true"), 0755);
    }
    bool installed() const { return test_support::read_file(appimage()) == m_package_bytes; }

    std::unique_ptr<RunningProgram> start()
    {
        return std::make_unique<RunningProgram>(program(), err_file(),
                                                std::vector<std::pair<std::string, std::string>>{
                                                    {"https_proxy", m_proxy->url()},
                                                    {"no_proxy", ""},
                                                    {"NO_PROXY", ""},
                                                    {"SSL_CERT_FILE", test_support::TestCa::shared().cert().string()},
                                                    {"APPIMAGE", appimage().string()},
                                                    // The webview's cache and data of its own: a page
                                                    // cached by another test must not be shown.
                                                    {"XDG_CACHE_HOME", (m_work / "cache").string()},
                                                    {"XDG_DATA_HOME", (m_work / "data").string()},
                                                    {"LC_ALL", ""},
                                                    {"LC_MESSAGES", ""},
                                                    {"LANG", "de_DE.UTF-8"}});
    }

    std::optional<std::string> visible_window(std::string const& title) const
    {
        std::string const out =
            test_support::command_output({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
        if (auto const end = out.find('\n'); end != std::string::npos && end > 0)
            return out.substr(0, end);
        return std::nullopt;
    }

    std::optional<std::string> wait_for_visible_window(std::string const& title,
                                                       std::chrono::milliseconds timeout) const
    {
        std::optional<std::string> found;
        wait_until([&] { return (found = visible_window(title)).has_value(); }, timeout);
        return found;
    }

    // The program ended by itself with status 0, and its standard error tells of no fault.
    void expect_clean_exit(RunningProgram& running, std::chrono::milliseconds timeout)
    {
        auto const status = running.wait_for_exit(timeout);
        ASSERT_TRUE(status) << "the program did not end";
        std::string const err = test_support::read_file(err_file());
        EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status) << "; its standard error:\n" << err;
        if (WIFEXITED(*status)) {
            EXPECT_EQ(WEXITSTATUS(*status), 0) << err;
        }
        for (std::string_view const fault : {"Sanitizer", "runtime error", "double free", "Segmentation", "failed"})
            EXPECT_EQ(err.find(fault), std::string::npos) << err;
    }

    // Closes the windows of programs started anew (their prompt first), so that they end cleanly and
    // leave the webview's data folders to the next round; killed only when that fails.
    void end_restarted_programs()
    {
        wait_until(
            [&] {
                if (processes_running(appimage()).empty())
                    return true;
                if (auto const dialog = visible_window("Update bereit")) {
                    test_support::command_output({"xdotool", "windowfocus", "--sync", *dialog});
                    test_support::command_output({"xdotool", "key", "--clearmodifiers", "Escape"});
                } else if (auto const window = visible_window("zorvel")) {
                    close_window(*window);
                }
                return false;
            },
            20s);
        for (pid_t const pid : processes_running(appimage()))
            ::kill(pid, SIGKILL);
        wait_until([&] { return processes_running(appimage()).empty(); }, 10s);
    }

    test_support::TempDir m_work{"zorvel-update-exit"};
    std::string m_package_bytes;
    test_support::ServerCertificate m_certificate;
    std::optional<test_support::ChildProcess> m_server;
    std::optional<test_support::TestProxy> m_proxy;
    test_support::PageServer m_page{
        {{"index.html", "<!doctype html><html><head><title>chat</title></head><body><script>\n"
                        "fetch('/report?started=' + Date.now());\n"
                        "</script></body></html>"}}};
};

// A stray Return on the prompt means "later": nothing is installed and the program keeps running.
TEST_F(UpdateScene, ReturnOnThePromptMeansLater)
{
    auto running = start();
    auto const dialog = wait_for_visible_window("Update bereit", 60s);
    ASSERT_TRUE(dialog) << "no update prompt";
    test_support::command_output({"xdotool", "windowfocus", "--sync", *dialog});
    test_support::command_output({"xdotool", "key", "--clearmodifiers", "Return"});
    EXPECT_TRUE(wait_until([&] { return !visible_window("Update bereit"); }, 20s)) << "the prompt stayed open";
    std::this_thread::sleep_for(3s);
    EXPECT_FALSE(installed()) << "Return installed the update";
    EXPECT_FALSE(running->wait_for_exit(0ms)) << "the program ended";
    EXPECT_EQ(start_reports(m_page), 1u) << "the program restarted";
}

// The window closes just as the pass shows its prompt: the prompt is dropped, the program ends once
// with status 0, and nothing is installed. (Once the modal prompt is up, the toolkit ignores the
// close request of the main window; the prompt is then dismissed and the window closed again.)
TEST_F(UpdateScene, ClosingTheWindowAsThePassPromptsEndsTheProgramCleanly)
{
    WindowCloser closer;
    ASSERT_TRUE(closer.ready()) << "cannot talk to the X server";
    fs::path const package = m_work / "site" / "pkg" / "zorvel-1.4.0.AppImage";
    fs::path const hold = package.string() + ".hold";
    fs::path const requested = package.string() + ".requested";
    // The package is held back until the test lets it go; the prompt follows it after the download
    // and the check of its signature, a time measured in the first round. The close request then
    // comes around that moment, the estimate following what each round saw (the machine may be
    // busy), with small steps on either side.
    std::optional<std::chrono::milliseconds> to_prompt;
    std::chrono::milliseconds const offsets[] = {0ms, 0ms,   -10ms, 10ms,  -20ms, 5ms,  -5ms,  15ms,
                                                 0ms, -15ms, 20ms,  -30ms, 0ms,   10ms, -10ms, 0ms,
                                                 5ms, -5ms,  0ms,   -25ms, 25ms,  0ms,  -40ms, 40ms};
    int closed_before_prompt = 0;
    for (std::size_t round = 0; round < std::size(offsets); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        test_support::write_file(hold, "");
        fs::remove(requested);
        auto running = start();
        auto const window = wait_for_visible_window("zorvel", 60s);
        ASSERT_TRUE(window) << "no main window";
        ASSERT_TRUE(wait_until([&] { return fs::exists(requested); }, 60s)) << "the package was not asked for";
        fs::remove(hold);
        auto const released_at = std::chrono::steady_clock::now();
        if (!to_prompt) {
            ASSERT_TRUE(wait_for_visible_window("Update bereit", 60s)) << "no update prompt";
            to_prompt =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - released_at);
            std::cout << "the prompt came " << to_prompt->count() << " ms after the package\n";
        } else {
            std::this_thread::sleep_until(released_at + *to_prompt + offsets[round]);
        }
        closer.close(*window);
        if (!running->wait_for_exit(3s)) {
            // The modal prompt came first, and the toolkit ignores a close request of another
            // window while it is up: dismiss it, then close again.
            auto const dialog = visible_window("Update bereit");
            ASSERT_TRUE(dialog) << "the program neither ended nor shows its prompt";
            test_support::command_output({"xdotool", "windowfocus", "--sync", *dialog});
            test_support::command_output({"xdotool", "key", "--clearmodifiers", "Escape"});
            ASSERT_TRUE(wait_until([&] { return !visible_window("Update bereit"); }, 20s));
            closer.close(*window);
            *to_prompt -= 30ms;
        } else {
            ++closed_before_prompt;
            *to_prompt += 15ms;
        }
        expect_clean_exit(*running, 30s);
        EXPECT_FALSE(installed());
        EXPECT_TRUE(processes_running(appimage()).empty()) << "a program was started anew";
        if (HasFailure())
            break;
    }
    std::cout << closed_before_prompt << " of " << std::size(offsets) << " rounds closed before the prompt\n";
}

// The window closes while the package is still on its way (the host holds it back): the exit does
// not wait for the download, and says nothing about the pass it cut short.
TEST_F(UpdateScene, ClosingTheWindowDuringTheDownloadEndsTheProgramPromptly)
{
    WindowCloser closer;
    ASSERT_TRUE(closer.ready()) << "cannot talk to the X server";
    fs::path const package = m_work / "site" / "pkg" / "zorvel-1.4.0.AppImage";
    test_support::write_file(package.string() + ".hold", "");
    auto running = start();
    auto const window = wait_for_visible_window("zorvel", 60s);
    ASSERT_TRUE(window) << "no main window";
    ASSERT_TRUE(wait_until([&] { return fs::exists(package.string() + ".requested"); }, 60s));
    auto const closed_at = std::chrono::steady_clock::now();
    closer.close(*window);
    expect_clean_exit(*running, 30s);
    // About two seconds of grace for background work, and the rest for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - closed_at, 20s);
    fs::remove(package.string() + ".hold");
    EXPECT_EQ(test_support::read_file(err_file()).find("update check failed"), std::string::npos);
    EXPECT_FALSE(installed());
}

// The window closes just as the user chooses the restart: the restart, once chosen, still happens,
// and the program itself ends once with status 0.
TEST_F(UpdateScene, ClosingTheWindowAsTheUserRestartsEndsOnceAndKeepsTheChosenRestart)
{
    std::chrono::milliseconds const offsets[] = {0ms, 20ms, 50ms, 100ms, 200ms, 400ms, -20ms, 10ms};
    for (std::size_t round = 0; round < std::size(offsets); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        reset_appimage();
        auto running = start();
        auto const window = wait_for_visible_window("zorvel", 60s);
        ASSERT_TRUE(window) << "no main window";
        auto const dialog = wait_for_visible_window("Update bereit", 60s);
        ASSERT_TRUE(dialog) << "no update prompt";
        if (offsets[round] < 0ms) {
            close_window(*window);
            std::this_thread::sleep_for(-offsets[round]);
            press_restart(*dialog);
        } else {
            press_restart(*dialog);
            std::this_thread::sleep_for(offsets[round]);
            // A program started anew may reuse the window's X id once this one has ended.
            if (!running->wait_for_exit(0ms) && test_support::command_output({"xdotool", "getwindowpid", *window}) ==
                                                    std::to_string(running->pid()) + "\n")
                close_window(*window);
        }
        expect_clean_exit(*running, 90s);
        if (installed()) {
            EXPECT_TRUE(wait_until([&] { return !processes_running(appimage()).empty(); }, 60s))
                << "the update was installed but the program was not started anew; its errors: "
                << test_support::read_file(err_file());
        } else {
            std::this_thread::sleep_for(2s);
            EXPECT_TRUE(processes_running(appimage()).empty()) << "started anew without the update";
        }
        end_restarted_programs();
        if (HasFailure())
            break;
    }
}

// A signal that ends the session while the prompt waits for an answer: unlike a close request, the
// modal prompt does not hold it back. The program ends once with status 0, installs nothing and is
// not started anew.
TEST_F(UpdateScene, ASignalWhileThePromptWaitsEndsTheProgramCleanly)
{
    auto running = start();
    ASSERT_TRUE(wait_for_visible_window("Update bereit", 60s)) << "no update prompt";
    ASSERT_EQ(::kill(running->pid(), SIGTERM), 0);
    expect_clean_exit(*running, 30s);
    EXPECT_FALSE(installed());
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(processes_running(appimage()).empty()) << "a program was started anew";
}

// A signal just as the user chooses the restart: the restart, once chosen, still happens, and the
// program itself ends once with status 0.
TEST_F(UpdateScene, ASignalAsTheUserRestartsEndsOnceAndKeepsTheChosenRestart)
{
    std::chrono::milliseconds const offsets[] = {0ms, 50ms, 200ms};
    for (std::size_t round = 0; round < std::size(offsets); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        reset_appimage();
        auto running = start();
        auto const dialog = wait_for_visible_window("Update bereit", 60s);
        ASSERT_TRUE(dialog) << "no update prompt";
        press_restart(*dialog);
        std::this_thread::sleep_for(offsets[round]);
        if (!running->wait_for_exit(0ms))
            ::kill(running->pid(), SIGHUP);
        expect_clean_exit(*running, 90s);
        if (installed()) {
            EXPECT_TRUE(wait_until([&] { return !processes_running(appimage()).empty(); }, 60s))
                << "the update was installed but the program was not started anew; its errors: "
                << test_support::read_file(err_file());
        } else {
            std::this_thread::sleep_for(2s);
            EXPECT_TRUE(processes_running(appimage()).empty()) << "started anew without the update";
        }
        end_restarted_programs();
        if (HasFailure())
            break;
    }
}

}  // namespace
