// Download throughput and memory: the program's `download` against `curl -o` on the same local HTTPS
// server in the same run, for a large file over loopback.
//
//   download_bench [size in MiB, default 1024]
//
// Prints both throughputs, their ratio (goal: at least 0.95) and the program's peak memory growth
// during a small and during the large download (goal: the large one needs no more than the small one).
// Run it under dbus-run-session like the tests; it needs python3, openssl and curl.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "lib/download.hpp"
#include "support/fake_desktop.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/test_ca.hpp"
#include "support/test_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Peak resident set size of this process so far, in KiB.
long peak_rss_kib()
{
    std::ifstream status{"/proc/self/status"};
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Run {
    double seconds{0};
    bool ok{false};
};

Run run_program(shell::ApplicationHandle const& app, std::string const& url)
{
    auto parsed = shell::ParsedUrl::parse(url);
    if (!parsed)
        return {};
    auto const start = Clock::now();
    auto saved = download(app, *parsed);
    Run const run{seconds_since(start), saved.has_value()};
    if (saved)
        std::filesystem::remove(*saved);
    else
        fmt::print(stderr, "download failed: {}\n", saved.error().text());
    return run;
}

Run run_curl(std::string const& url, std::filesystem::path const& out)
{
    auto const start = Clock::now();
    auto const result = test_support::run(
        {"curl", "-sS", "-o", out.string(), "--cacert", test_support::TestCa::shared().cert().string(), url});
    Run const run{seconds_since(start), result.exit_code == 0};
    if (!run.ok)
        fmt::print(stderr, "curl failed: {}\n", result.err);
    std::filesystem::remove(out);
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    std::uint64_t const mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    std::uint64_t const size = mib << 20;
    std::uint64_t const small_size = 16 << 20;

    test_support::TestCa::shared();
    test_support::FakeDesktop& desktop = test_support::FakeDesktop::shared();
    test_support::TempDir scratch{"zorvel-bench"};
    desktop.set_download_dir(scratch / "downloads");

    test_support::TestServer server{test_support::TestServer::Scheme::Https};
    server.route("/api/files/big.bin", test_support::Route{.body_size = size});
    server.route("/api/files/small.bin", test_support::Route{.body_size = small_size});
    std::string const big_url = server.url("/api/files/big.bin?sig=bench");
    std::string const small_url = server.url("/api/files/small.bin?sig=bench");

    shell::ApplicationHandle const app{std::make_shared<shell::AppState>()};

    // Memory: the growth of the peak over a small download, then over the large one.
    long const base_peak = peak_rss_kib();
    if (!run_program(app, small_url).ok)
        return 2;
    long const small_peak = peak_rss_kib();
    Run program = run_program(app, big_url);
    long const big_peak = peak_rss_kib();
    if (!program.ok)
        return 2;

    // Throughput: alternate the two clients and keep each one's best of two.
    Run curl = run_curl(big_url, scratch / "curl.bin");
    if (!curl.ok)
        return 2;
    Run const program_again = run_program(app, big_url);
    Run const curl_again = run_curl(big_url, scratch / "curl.bin");
    if (program_again.ok && program_again.seconds < program.seconds)
        program = program_again;
    if (curl_again.ok && curl_again.seconds < curl.seconds)
        curl = curl_again;

    double const mib_d = static_cast<double>(mib);
    double const program_rate = mib_d / program.seconds;
    double const curl_rate = mib_d / curl.seconds;
    double const ratio = program_rate / curl_rate;
    long const small_growth = small_peak - base_peak;
    long const big_growth = big_peak - small_peak;

    fmt::print("file size:            {} MiB over loopback HTTPS\n", mib);
    fmt::print("program download:     {:.1f} MiB/s ({:.2f} s)\n", program_rate, program.seconds);
    fmt::print("curl -o:              {:.1f} MiB/s ({:.2f} s)\n", curl_rate, curl.seconds);
    fmt::print("throughput ratio:     {:.3f} (goal >= 0.95)\n", ratio);
    fmt::print("program peak memory:  {} KiB (grew {} KiB over a {} MiB download, then {} KiB more over the {} MiB one)\n",
               big_peak, small_growth, small_size >> 20, big_growth, mib);
    // A flat profile: the large download raises the peak by no more than a small margin.
    bool const memory_flat = big_growth <= 4096;
    bool const fast_enough = ratio >= 0.95;
    fmt::print("goals:                throughput {}, memory {}\n", fast_enough ? "met" : "MISSED",
               memory_flat ? "flat" : "GROWS");
    return fast_enough && memory_flat ? 0 : 1;
}
