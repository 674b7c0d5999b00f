// Download throughput and memory: the program's `download` against `curl -o` on the same local HTTPS
// server in the same run, for a large file over loopback, saved into a tmpfs so that the disk does not
// set the pace.
//
//   download_bench [size in MiB, default 1024] [--rounds N, default 3]
//   download_bench --smoke      (8 MiB, one round: checks that the bench runs; goals are not judged)
//
// Prints both throughputs, their ratio (goal: at least 1.2) and the download's own extra memory (the
// growth of the peak resident size over a download of the whole file; goal: under 16 MiB). Run it
// under dbus-run-session like the tests; it needs python3, openssl and curl. The scratch folder is in
// $TMPDIR, or /dev/shm when TMPDIR is not set.
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "lib/download.hpp"
#include "support/fake_desktop.hpp"
#include "support/proc_status.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/test_ca.hpp"
#include "support/test_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kThroughputGoal = 1.2;
constexpr long kMemoryGoalKib = 16 * 1024;

// A field of /proc/self/status ("VmHWM", "VmRSS"), in KiB.
long status_kib(std::string_view field)
{
    return test_support::proc_status_field("self", field).value_or(-1);
}

// Sets the peak resident size back to the current one, so that the next peak is that of what follows.
bool reset_peak()
{
    std::ofstream clear{"/proc/self/clear_refs"};
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// User and system processor time, in seconds, of this process or of its waited-for children.
double cpu_seconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    auto const seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Run {
    double seconds{0};
    bool ok{false};
    double cpu{0};  // processor time of the client
};

Run run_program(shell::ApplicationHandle const& app, std::string const& url)
{
    auto parsed = shell::ParsedUrl::parse(url);
    if (!parsed)
        return {};
    double const cpu_before = cpu_seconds(RUSAGE_SELF);
    auto const start = Clock::now();
    auto saved = download(app, *parsed);
    Run const run{seconds_since(start), saved.has_value(), cpu_seconds(RUSAGE_SELF) - cpu_before};
    if (saved)
        std::filesystem::remove(*saved);
    else
        fmt::print(stderr, "download failed: {}\n", saved.error().text());
    return run;
}

Run run_curl(std::string const& url, std::filesystem::path const& out)
{
    double const cpu_before = cpu_seconds(RUSAGE_CHILDREN);
    auto const start = Clock::now();
    auto const result = test_support::run(
        {"curl", "-sS", "-o", out.string(), "--cacert", test_support::TestCa::shared().cert().string(), url});
    Run const run{seconds_since(start), result.exit_code == 0, cpu_seconds(RUSAGE_CHILDREN) - cpu_before};
    if (!run.ok)
        fmt::print(stderr, "curl failed: {}\n", result.err);
    std::filesystem::remove(out);
    return run;
}

struct Options {
    std::uint64_t mib{1024};
    int rounds{3};
    bool smoke{false};
};

std::optional<Options> parse_options(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view const arg = argv[i];
        if (arg == "--smoke") {
            options.smoke = true;
            options.mib = 8;
            options.rounds = 1;
        } else if (arg == "--rounds" && i + 1 < argc) {
            options.rounds = std::max(1, std::atoi(argv[++i]));
        } else if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string_view::npos) {
            options.mib = std::max<std::uint64_t>(1, std::strtoull(argv[i], nullptr, 10));
        } else {
            return std::nullopt;
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv)
{
    auto const parsed_options = parse_options(argc, argv);
    if (!parsed_options) {
        fmt::print(stderr, "usage: download_bench [size in MiB] [--rounds N] | --smoke\n");
        return 2;
    }
    Options const options = *parsed_options;
    std::uint64_t const size = options.mib << 20;

    struct stat shm {};
    if (!std::getenv("TMPDIR") && ::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode))
        ::setenv("TMPDIR", "/dev/shm", 1);

    test_support::TestCa::shared();
    test_support::FakeDesktop& desktop = test_support::FakeDesktop::shared();
    test_support::TempDir scratch{"zorvel-bench"};
    desktop.set_download_dir(scratch / "downloads");

    test_support::TestServer server{test_support::TestServer::Scheme::Https};
    server.route("/api/files/big.bin", test_support::Route{.body_size = size});
    server.route("/api/files/warm.bin", test_support::Route{.body_size = 1 << 20});
    std::string const big_url = server.url("/api/files/big.bin?sig=bench");

    shell::ApplicationHandle const app{std::make_shared<shell::AppState>()};

    // Memory: a first small download sets up the libraries once; then the peak is reset and the
    // whole large download is measured against the resident size before it.
    if (!run_program(app, server.url("/api/files/warm.bin?sig=bench")).ok)
        return 2;
    bool const peak_was_reset = reset_peak();
    long const before_kib = status_kib("VmRSS");
    Run program = run_program(app, big_url);
    long const peak_kib = status_kib("VmHWM");
    if (!program.ok)
        return 2;
    long const extra_kib = peak_kib - before_kib;

    // Throughput: alternate the two clients and keep each one's best of the same number of runs.
    Run curl = run_curl(big_url, scratch / "curl.bin");
    if (!curl.ok)
        return 2;
    for (int round = 0; round < options.rounds; ++round) {
        Run const p = run_program(app, big_url);
        Run const c = run_curl(big_url, scratch / "curl.bin");
        if (!p.ok || !c.ok)
            return 2;
        program.seconds = std::min(program.seconds, p.seconds);
        program.cpu = std::min(program.cpu, p.cpu);
        curl.seconds = std::min(curl.seconds, c.seconds);
        curl.cpu = std::min(curl.cpu, c.cpu);
    }

    double const mib = static_cast<double>(options.mib);
    double const program_rate = mib / program.seconds;
    double const curl_rate = mib / curl.seconds;
    double const ratio = program_rate / curl_rate;
    bool const fast_enough = ratio >= kThroughputGoal;
    bool const lean_enough = peak_was_reset && extra_kib < kMemoryGoalKib;

    fmt::print("file size:            {} MiB over loopback HTTPS into {}\n", options.mib, scratch.path().string());
    fmt::print("program download:     {:.1f} MiB/s ({:.2f} s, best of {})\n", program_rate, program.seconds,
               options.rounds + 1);
    fmt::print("curl -o:              {:.1f} MiB/s ({:.2f} s, best of {})\n", curl_rate, curl.seconds,
               options.rounds + 1);
    fmt::print("throughput ratio:     {:.3f} (goal >= {:.1f})\n", ratio, kThroughputGoal);
    // Less sensitive to a busy machine than the rates: the processor time each client spends.
    fmt::print("processor time:       program {:.2f} s, curl {:.2f} s (ratio {:.3f})\n", program.cpu, curl.cpu,
               curl.cpu / program.cpu);
    if (peak_was_reset)
        fmt::print("extra memory:         {} KiB at the peak of the {} MiB download (goal < {} KiB)\n", extra_kib,
                   options.mib, kMemoryGoalKib);
    else
        fmt::print("extra memory:         not measured (the peak could not be reset)\n");
    if (options.smoke) {
        fmt::print("goals:                not judged in a smoke run\n");
        return 0;
    }
    fmt::print("goals:                throughput {}, memory {}\n", fast_enough ? "met" : "MISSED",
               lean_enough ? "met" : "MISSED");
    return fast_enough && lean_enough ? 0 : 1;
}
