// A whole update pass of a real program build under the test display: the manifest and the package
// come from a local HTTPS server behind an https_proxy, the prompt shows the German texts, the
// restart button is pressed, the AppImage is replaced and the new program starts.
//
// Runs the zorvel_test_update build: service domain zorvel.test, the public key of
// tests/fixtures/update-key, and a first pass one second after start.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "shell/base/json.hpp"
#include "shell/update/signing_key.hpp"
#include "support/process.hpp"
#include "support/program_window.hpp"
#include "support/test_ca.hpp"
#include "support/test_server.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char const* kProgram = "zorvel_test_update";

// Serves a folder over HTTPS on 127.0.0.1 (the package is binary, which the routed test server's
// text bodies cannot carry).
constexpr char const* kFileServer = R"(
import functools, http.server, ssl, sys
folder, cert, key = sys.argv[1:4]
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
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
    auto const signed_ = test_support::run(
        {"minisign", "-S", "-s", key.string(), "-m", file.string(), "-x", signature.string(), "-t", std::string{comment}});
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
    return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [](std::string const& r) {
        return r.starts_with("/report?started");
    }));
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
    shell::JsonValue const manifest{
        {"version", "v1.4.0"},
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

    test_support::PageServer page{{{"index.html",
                                    "<!doctype html><html><head><title>chat</title></head><body><script>\n"
                                    "fetch('/report?started=' + Date.now());\n"
                                    "</script></body></html>"}}};
    test_support::ProgramWindow running{kProgram, {},
                                        {{"https_proxy", proxy.url()},
                                         {"no_proxy", ""},
                                         {"NO_PROXY", ""},
                                         {"SSL_CERT_FILE", ca.cert().string()},
                                         {"APPIMAGE", appimage.string()},
                                         {"LC_ALL", ""},
                                         {"LC_MESSAGES", ""},
                                         {"LANG", "de_DE.UTF-8"}}};
    ASSERT_TRUE(page.wait_for_report("started"));

    auto const dialog = running.wait_for_window("Update bereit", 180s);
    ASSERT_TRUE(dialog) << "no update prompt with the German title";
    EXPECT_EQ(proxy.connect_targets().front(), "zorvel.test:443");
    EXPECT_EQ(test_support::read_file(appimage), test_support::read_file("/bin/true")) << "installed before the answer";

    // The restart button is the dialog's default, so Return presses it.
    test_support::command_output({"xdotool", "windowfocus", "--sync", *dialog});
    test_support::command_output({"xdotool", "key", "--clearmodifiers", "Return"});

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
