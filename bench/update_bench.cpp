// Peak memory of an update pass against the package size. Each pass runs the update service in a child
// process of its own (find the release, download and verify the package, install it over a scratch
// AppImage), and the child reports the growth of its peak resident size (VmHWM) over the pass.
//
//   update_bench            a valid 512 MiB package, a 2 GiB package with a wrong signature, and a
//                           manifest whose notes never end (goal: each grows the peak by under 64 MiB)
//   update_bench --smoke    the same with 1 MiB and 2 MiB packages (checks that the bench runs; goals
//                           are not judged)
//
// Everything is served over HTTPS from 127.0.0.1; the packages are signed with the real minisign tool
// and the fixture key of tests/fixtures/update-key. It needs python3, openssl and minisign, and room for
// the packages (and one installed copy) in $TMPDIR or /tmp. Run it under dbus-run-session like the
// tests.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "shell/base/json.hpp"
#include "shell/update/update_service.hpp"
#include "support/proc_status.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/test_ca.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr long kGoalKib = 64 * 1024;
constexpr std::uint64_t kMib = 1024 * 1024;

// Serves the files of a folder, and at /endless.json a manifest whose notes never end (about 16 MiB/s,
// no Content-Length), over HTTPS on 127.0.0.1.
constexpr char const* kServer = R"(
import functools, http.server, ssl, sys, time
folder, cert, key = sys.argv[1:4]
class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
    def do_GET(self):
        if self.path != "/endless.json":
            return super().do_GET()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Connection", "close")
        self.end_headers()
        try:
            self.wfile.write(b'{"version":"1.4.0","notes":"')
            piece = b"n" * 65536
            while True:
                self.wfile.write(piece)
                time.sleep(0.004)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=folder))
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("PORT", server.server_address[1], flush=True)
server.serve_forever()
)";

// A field of /proc/self/status ("VmHWM", "VmRSS"), in KiB.
long status_kib(std::string_view field)
{
    return test_support::proc_status_field("self", field).value_or(-1);
}

fs::path fixture(std::string_view name)
{
    return fs::path{ZORVEL_SOURCE_DIR} / "tests/fixtures/update-key" / name;
}

// One update pass in this process (the child): prints the outcome and the peak resident size before
// and after it.
int run_pass(std::string const& endpoint, fs::path const& appimage)
{
    std::ifstream key_file{fixture("pubkey.b64")};
    std::string const pubkey{std::istreambuf_iterator<char>{key_file}, {}};
    auto settings = shell::update::UpdaterSettings::from_json(
        shell::JsonValue{{"endpoints", {endpoint}}, {"pubkey", pubkey}, {"requireSignedVersion", true}});
    if (!settings) {
        fmt::print("outcome: {}\n", settings.error().text());
        return 2;
    }
    auto service = shell::update::UpdateServiceBuilder{*settings, shell::SemVer{1, 3, 2, {}, {}}}
                       .total_timeout(std::chrono::seconds{30})
                       .appimage_path(appimage)
                       .build();
    if (!service) {
        fmt::print("outcome: {}\n", service.error().text());
        return 2;
    }
    long const before = status_kib("VmHWM");
    auto const start = Clock::now();
    std::string outcome = [&]() -> std::string {
        auto found = service->find_update();
        if (!found)
            return "refused: " + found.error().text();
        if (!*found)
            return "no update";
        shell::update::AvailableUpdate update = **found;
        update.timeout = std::chrono::seconds{1200};
        auto package = service->download_package(update, {}, {});
        if (!package)
            return "refused: " + package.error().text();
        if (auto installed = service->install_package(update, std::move(*package)); !installed)
            return "install failed: " + installed.error().text();
        return "installed";
    }();
    double const seconds = std::chrono::duration<double>(Clock::now() - start).count();
    fmt::print("outcome: {}\nseconds: {:.2f}\nhwm_before_kib: {}\nhwm_after_kib: {}\n", outcome, seconds, before,
               status_kib("VmHWM"));
    return 0;
}

// A package: an ELF header, then bytes without pattern, written a block at a time.
bool write_package(fs::path const& path, std::uint64_t size)
{
    std::vector<char> block(4 * kMib);
    std::mt19937_64 random{42};
    for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
        auto const value = random();
        std::memcpy(block.data() + i, &value, 8);
    }
    std::memcpy(block.data(),
                "\x7f"
                "ELF",
                4);
    std::ofstream out{path, std::ios::binary};
    for (std::uint64_t written = 0; written < size;) {
        auto const n = static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), size - written));
        out.write(block.data(), n);
        block[8] ^= 1;  // no two blocks alike
        written += static_cast<std::uint64_t>(n);
    }
    return static_cast<bool>(out.flush());
}

// Base64 of the minisign signature of `file`, made with the fixture key.
std::optional<std::string> sign(fs::path const& file)
{
    fs::path const signature = file.string() + ".minisig";
    auto const signed_ = test_support::run({"minisign", "-S", "-s", fixture("test.sec").string(), "-m", file.string(),
                                            "-x", signature.string(), "-t", "version:1.4.0"});
    if (signed_.exit_code != 0) {
        fmt::print(stderr, "minisign failed: {}\n", signed_.err);
        return std::nullopt;
    }
    return test_support::run({"base64", "-w0", signature.string()}).out;
}

struct Case {
    std::string name;
    std::optional<std::uint64_t> package_size;
    std::string manifest;       // path on the server
    std::string_view expected;  // how the outcome starts
};

struct Measured {
    std::string outcome;
    double seconds{0};
    long growth_kib{-1};
};

std::optional<Measured> measure(std::string const& endpoint, fs::path const& appimage_dir)
{
    fs::remove_all(appimage_dir);
    fs::path const appimage = appimage_dir / "zorvel.AppImage";
    test_support::write_file(appimage,
                             "\x7f"
                             "ELF the running release",
                             0755);
    auto const ran = test_support::run({"/proc/self/exe", "--pass", endpoint, appimage.string()});
    fs::remove_all(appimage_dir);
    Measured measured;
    long before = -1;
    long after = -1;
    for (std::size_t start = 0; start < ran.out.size();) {
        auto const end = ran.out.find('\n', start);
        std::string_view const line = std::string_view{ran.out}.substr(start, end - start);
        auto const value = [&](std::string_view prefix) { return std::string{line.substr(prefix.size())}; };
        if (line.starts_with("outcome: "))
            measured.outcome = value("outcome: ");
        else if (line.starts_with("seconds: "))
            measured.seconds = std::stod(value("seconds: "));
        else if (line.starts_with("hwm_before_kib: "))
            before = std::stol(value("hwm_before_kib: "));
        else if (line.starts_with("hwm_after_kib: "))
            after = std::stol(value("hwm_after_kib: "));
        start = end == std::string::npos ? ran.out.size() : end + 1;
    }
    if (ran.exit_code != 0 || before < 0 || after < 0) {
        fmt::print(stderr, "the pass did not run (exit {}): {}{}\n", ran.exit_code, ran.out, ran.err);
        return std::nullopt;
    }
    measured.growth_kib = after - before;
    return measured;
}

std::string mib_text(long kib)
{
    return fmt::format("{:.1f} MiB", static_cast<double>(kib) / 1024.0);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string_view{argv[1]} == "--pass")
        return run_pass(argv[2], argv[3]);
    bool const smoke = argc == 2 && std::string_view{argv[1]} == "--smoke";
    if (argc > 1 && !smoke) {
        fmt::print(stderr, "usage: update_bench [--smoke]\n");
        return 2;
    }
    std::uint64_t const valid_size = smoke ? 1 * kMib : 512 * kMib;
    std::uint64_t const wrong_size = smoke ? 2 * kMib : 2048 * kMib;

    test_support::TestCa::shared();  // its certificate in SSL_CERT_FILE, for the children too
    test_support::TempDir scratch{"zorvel-update-bench"};
    fs::path const site = scratch / "site";
    fs::create_directories(site);
    if (!write_package(site / "valid.AppImage", valid_size) || !write_package(site / "wrong.AppImage", wrong_size))
        return 2;
    auto const signature = sign(site / "valid.AppImage");
    if (!signature)
        return 2;

    test_support::ServerCertificate const& certificate = test_support::TestCa::shared_server();
    auto server = test_support::ChildProcess::start(
        {"python3", "-c", kServer, site.string(), certificate.cert.string(), certificate.key.string()});
    auto const port_line = server.read_line(std::chrono::seconds{60});
    if (!port_line || !port_line->starts_with("PORT ")) {
        fmt::print(stderr, "the server did not start\n");
        return 2;
    }
    std::string const origin = "https://127.0.0.1:" + port_line->substr(5);
    // The package with the wrong signature carries the valid package's signature.
    for (std::string_view const name : {"valid", "wrong"})
        test_support::write_file(site / fmt::format("{}.json", name),
                                 shell::JsonValue{{"version", "1.4.0"},
                                                  {"url", fmt::format("{}/{}.AppImage", origin, name)},
                                                  {"signature", *signature}}
                                     .dump());

    std::vector<Case> const cases = {
        {"valid package: download, verify, install", valid_size, "/valid.json", "installed"},
        {"package with a wrong signature", wrong_size, "/wrong.json", "refused: Signature verification failed"},
        {"manifest whose notes never end", std::nullopt, "/endless.json", "refused: the release manifest"},
    };
    fmt::print("update pass in a child process; peak memory = growth of VmHWM over the pass\n");
    fmt::print("{:<44} {:>10} {:>14} {:>9}  {}\n", "case", "package", "peak growth", "seconds", "outcome");
    bool lean = true;
    bool as_expected = true;
    for (auto const& c : cases) {
        auto const measured = measure(origin + c.manifest, scratch / "app");
        if (!measured)
            return 2;
        std::string const size = c.package_size ? fmt::format("{} MiB", *c.package_size / kMib) : "-";
        std::string outcome = measured->outcome;
        if (outcome.size() > 100)
            outcome = outcome.substr(0, 97) + "...";
        fmt::print("{:<44} {:>10} {:>14} {:>9.2f}  {}\n", c.name, size, mib_text(measured->growth_kib),
                   measured->seconds, outcome);
        lean = lean && measured->growth_kib < kGoalKib;
        if (!measured->outcome.starts_with(c.expected)) {
            fmt::print("         the outcome should start with \"{}\"\n", c.expected);
            as_expected = false;
        }
    }
    if (smoke) {
        fmt::print("goal:    peak growth < {} for each case; not judged in a smoke run\n", mib_text(kGoalKib));
        return as_expected ? 0 : 1;
    }
    fmt::print("goal:    peak growth < {} for each case: {}\n", mib_text(kGoalKib), lean ? "met" : "MISSED");
    return lean && as_expected ? 0 : 1;
}
