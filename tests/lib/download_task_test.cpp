// The download task end to end: real HTTP(S) servers on 127.0.0.1, a temporary download folder, a
// fake default application and browser, and a fake file manager on the session bus.
#include "lib/download.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "context/build_constants.hpp"
#include "file_download/numbered.hpp"
#include "support/fake_desktop.hpp"
#include "support/fake_file_manager.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/test_ca.hpp"
#include "support/test_server.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::Route;
using test_support::TestServer;

constexpr std::string_view kFailedLine = "in-app download failed, opening in the browser instead: ";

std::vector<std::string> entries(std::filesystem::path const& dir)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator{dir})
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

bool has_generated_content(std::string const& content, std::uint64_t size)
{
    if (content.size() != size)
        return false;
    for (std::uint64_t i = 0; i < size; ++i)
        if (content[i] != test_support::generated_byte(i))
            return false;
    return true;
}

class DownloadTask : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        test_support::TestCa::shared();
        test_support::FakeDesktop::shared();
    }

    void SetUp() override
    {
        if (!test_support::has_session_bus())
            GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
        downloads = desktop.fresh_download_dir();
        desktop.clear_launches();
    }

    shell::ParsedUrl link(std::string const& path_and_query) const
    {
        auto parsed = shell::ParsedUrl::parse(server.url(path_and_query));
        EXPECT_TRUE(parsed) << path_and_query;
        return *parsed;
    }

    // Runs the whole task and returns what it wrote on standard error.
    std::string run_task(shell::ParsedUrl const& url)
    {
        testing::internal::CaptureStderr();
        download_and_open(app, url, {}, timeouts);
        return testing::internal::GetCapturedStderr();
    }

    test_support::FakeDesktop& desktop = test_support::FakeDesktop::shared();
    std::filesystem::path downloads;
    TestServer server{TestServer::Scheme::Https};
    shell::ApplicationHandle app{std::make_shared<shell::AppState>()};
    // The program's own limits: twenty downloads at once under the sanitizers on a busy machine can
    // go quiet for seconds. Only the test of the idle limit shortens it.
    DownloadTimeouts timeouts{};
};

TEST_F(DownloadTask, SavesAndOpensADocumentNamedByItsPath)
{
    test_support::FakeFileManager manager;
    server.route("/api/files/report.pdf", Route::ok("%PDF-1.4 body"));
    std::string const err = run_task(link("/api/files/report.pdf?sig=abc"));
    EXPECT_EQ(err, "");
    EXPECT_EQ(entries(downloads), std::vector<std::string>{"report.pdf"});
    EXPECT_EQ(test_support::read_file(downloads / "report.pdf"), "%PDF-1.4 body");
    auto const launches = desktop.wait_for_launches(1);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_NE(launches[0].find("report.pdf"), std::string::npos);
    EXPECT_TRUE(manager.shown().empty());

    auto const requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query, "sig=abc");
    EXPECT_EQ(requests[0].header("Accept"), "*/*");
    EXPECT_FALSE(requests[0].header("User-Agent"));
    EXPECT_FALSE(requests[0].header("Cookie"));
}

TEST_F(DownloadTask, ContentDispositionNamesTheFileAndOtherTypesAreRevealed)
{
    test_support::FakeFileManager manager;
    server.route(
        "/api/files/abc",
        Route{.headers = {{"Content-Disposition", "attachment; filename=\"../archive.tar.gz\""}}, .body = "tarball"});
    EXPECT_EQ(run_task(link("/api/files/abc?sig=1")), "");
    EXPECT_EQ(entries(downloads), std::vector<std::string>{"archive.tar.gz"});
    auto const shown = manager.wait_for_shown(1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], std::vector<std::string>{"file://" + (downloads / "archive.tar.gz").string()});
    EXPECT_TRUE(desktop.launches().empty());
}

TEST_F(DownloadTask, ErrorStatusWritesOneLineOpensTheBrowserAndCreatesNothing)
{
    server.route("/api/files/report.pdf", Route{.status = 404, .body = "missing"});
    shell::ParsedUrl const url = link("/api/files/report.pdf?sig=SECRET#frag");
    std::string const err = run_task(url);
    EXPECT_EQ(err, std::string{kFailedLine} + "404 Not Found\n");
    EXPECT_TRUE(entries(downloads).empty());
    auto const launches = desktop.wait_for_launches(1);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0], url.href());
}

TEST_F(DownloadTask, ErrorStatusIsDecidedWithoutWaitingForTheBody)
{
    // The head promises 100 bytes, then the server stays silent for longer than the test waits.
    server.route("/api/files/report.pdf",
                 Route{.status = 404, .body_size = 100, .stall_after = 0, .stall_seconds = 120});
    timeouts.idle = 60s;
    shell::ParsedUrl const url = link("/api/files/report.pdf?sig=1");
    auto const started = std::chrono::steady_clock::now();
    std::string const err = run_task(url);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_EQ(err, std::string{kFailedLine} + "404 Not Found\n");
    EXPECT_TRUE(entries(downloads).empty());
    EXPECT_EQ(desktop.wait_for_launches(1), std::vector<std::string>{url.href()});
}

TEST_F(DownloadTask, TheServersReasonPhraseIsNeverShown)
{
    server.route("/api/files/report.pdf", Route{.status = 404, .reason = "Totally Fine", .body = "x"});
    EXPECT_EQ(run_task(link("/api/files/report.pdf?sig=1")), std::string{kFailedLine} + "404 Not Found\n");
}

TEST_F(DownloadTask, TrailersDoNotNameTheFile)
{
    test_support::FakeFileManager manager;
    server.route("/api/files/report.txt",
                 Route{.raw = {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                                "0\r\nContent-Disposition: attachment; filename=from-trailer.html\r\n\r\n"}}});
    EXPECT_EQ(run_task(link("/api/files/report.txt?sig=1")), "");
    EXPECT_EQ(entries(downloads), std::vector<std::string>{"report.txt"});
}

TEST_F(DownloadTask, BidirectionalOverrideInTheNameIsReplaced)
{
    test_support::FakeFileManager manager;
    server.route("/api/files/abc",
                 Route{.headers = {{"Content-Disposition", "attachment; filename*=UTF-8''invoice%E2%80%AEfdp.exe"}},
                       .body = "MZ"});
    EXPECT_EQ(run_task(link("/api/files/abc?sig=1")), "");
    EXPECT_EQ(entries(downloads), std::vector<std::string>{"invoice_fdp.exe"});
    EXPECT_EQ(manager.wait_for_shown(1).size(), 1u);
    EXPECT_TRUE(desktop.launches().empty());
}

TEST_F(DownloadTask, LongNamesAreShortenedAndNumberedWithinTheLimit)
{
    test_support::FakeFileManager manager;
    for (std::size_t const stem : {252u, 300u}) {
        SCOPED_TRACE(stem);
        downloads = desktop.fresh_download_dir();
        server.route("/api/files/abc", Route{.headers = {{"Content-Disposition",
                                                          "attachment; filename=" + std::string(stem, 'a') + ".pdf"}},
                                             .body = "%PDF"});
        shell::ParsedUrl const url = link("/api/files/abc?sig=1");
        auto const first = download(app, url, {}, timeouts);
        auto const second = download(app, url, {}, timeouts);
        ASSERT_TRUE(first) << first.error().text();
        ASSERT_TRUE(second) << second.error().text();
        EXPECT_EQ(first->filename().string(), std::string(251, 'a') + ".pdf");
        EXPECT_EQ(second->filename().string(), std::string(247, 'a') + " (2).pdf");
        EXPECT_EQ(test_support::read_file(*second), "%PDF");
    }
}

TEST_F(DownloadTask, StopRequestedMidTransferRemovesEveryUnfinishedFile)
{
    // Five downloads of one name, each stalled after its first 100,000 bytes of 4,000,000.
    constexpr int kCount = 5;
    server.route("/api/files/slow.pdf", Route{.body_size = 4000000, .stall_after = 100000, .stall_seconds = 120});
    timeouts.idle = 60s;
    shell::ParsedUrl const url = link("/api/files/slow.pdf?sig=1");
    std::stop_source stop;
    std::vector<shell::Result<std::filesystem::path>> results(kCount);
    std::chrono::steady_clock::time_point requested;
    std::size_t in_flight = 0;
    {
        std::vector<std::jthread> tasks;
        for (int i = 0; i < kCount; ++i)
            tasks.emplace_back([&, i] { results[i] = download(app, url, stop.get_token(), timeouts); });
        auto const deadline = std::chrono::steady_clock::now() + 60s;
        while (entries(downloads).size() < kCount && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        std::this_thread::sleep_for(500ms);
        in_flight = entries(downloads).size();
        requested = std::chrono::steady_clock::now();
        stop.request_stop();
    }
    EXPECT_EQ(in_flight, static_cast<std::size_t>(kCount));
    EXPECT_LT(std::chrono::steady_clock::now() - requested, 5s);
    for (auto const& result : results)
        EXPECT_FALSE(result);
    EXPECT_TRUE(entries(downloads).empty());
}

TEST_F(DownloadTask, StoppedTaskWritesNothingAndOpensNothing)
{
    server.route("/api/files/slow.pdf", Route{.body_size = 4000000, .stall_after = 100000, .stall_seconds = 120});
    timeouts.idle = 60s;
    std::stop_source stop;
    std::jthread stopper{[&] {
        auto const deadline = std::chrono::steady_clock::now() + 60s;
        while (entries(downloads).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        std::this_thread::sleep_for(300ms);
        stop.request_stop();
    }};
    testing::internal::CaptureStderr();
    download_and_open(app, link("/api/files/slow.pdf?sig=1"), stop.get_token(), timeouts);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    stopper.join();
    EXPECT_TRUE(entries(downloads).empty());
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(desktop.launches().empty());
}

TEST_F(DownloadTask, LargeBodyArrivesWhole)
{
    // Several gathered blocks and a last partial one.
    constexpr std::uint64_t kSize = (5u << 20) + 12345;
    server.route("/api/files/big.bin", Route{.body_size = kSize});
    auto const saved = download(app, link("/api/files/big.bin?sig=1"), {}, timeouts);
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_TRUE(has_generated_content(test_support::read_file(*saved), kSize));
}

TEST_F(DownloadTask, ServerErrorStatusFailsToo)
{
    server.route("/api/files/x.pdf", Route{.status = 503, .body = ""});
    EXPECT_EQ(run_task(link("/api/files/x.pdf?sig=1")), std::string{kFailedLine} + "503 Service Unavailable\n");
    EXPECT_TRUE(entries(downloads).empty());
}

TEST_F(DownloadTask, EmptyBodySavesAnEmptyFileAndOpensIt)
{
    server.route("/api/files/empty.txt", Route::ok(""));
    EXPECT_EQ(run_task(link("/api/files/empty.txt?sig=1")), "");
    EXPECT_EQ(entries(downloads), std::vector<std::string>{"empty.txt"});
    EXPECT_EQ(std::filesystem::file_size(downloads / "empty.txt"), 0u);
    EXPECT_EQ(desktop.wait_for_launches(1).size(), 1u);
}

TEST_F(DownloadTask, RedirectKeepsTheNameOfTheGivenLink)
{
    server.route("/api/files/report.pdf", Route::redirect_to("/storage/blob-7781.bin"));
    server.route("/storage/blob-7781.bin", Route::ok("moved"));
    EXPECT_EQ(run_task(link("/api/files/report.pdf?sig=1")), "");
    EXPECT_EQ(entries(downloads), std::vector<std::string>{"report.pdf"});
    EXPECT_EQ(test_support::read_file(downloads / "report.pdf"), "moved");
}

TEST_F(DownloadTask, TakenNamesGetTheNextNumber)
{
    test_support::write_file(downloads / "report.pdf", "first");
    test_support::write_file(downloads / "report (2).pdf", "second");
    server.route("/api/files/report.pdf", Route::ok("third"));
    EXPECT_EQ(run_task(link("/api/files/report.pdf?sig=1")), "");
    EXPECT_EQ(test_support::read_file(downloads / "report (3).pdf"), "third");
    EXPECT_EQ(test_support::read_file(downloads / "report.pdf"), "first");
    auto const launches = desktop.wait_for_launches(1);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_NE(launches[0].find("(3).pdf"), std::string::npos) << launches[0];
}

TEST_F(DownloadTask, AllNumberedNamesTakenFailsWithTheBareName)
{
    test_support::write_file(downloads / "report.pdf", "");
    for (std::uint32_t n = 2; n <= 999; ++n)
        test_support::write_file(downloads / file_download::numbered("report.pdf", n), "");
    server.route("/api/files/report.pdf", Route::ok("late"));
    shell::ParsedUrl const url = link("/api/files/report.pdf?sig=1");
    EXPECT_EQ(run_task(url), std::string{kFailedLine} + "report.pdf\n");
    EXPECT_EQ(entries(downloads).size(), 999u);
    auto const launches = desktop.wait_for_launches(1);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0], url.href());
}

TEST_F(DownloadTask, DanglingSymlinkCountsAsTaken)
{
    std::filesystem::create_symlink(downloads / "nowhere", downloads / "report.pdf");
    server.route("/api/files/report.pdf", Route::ok("data"));
    EXPECT_EQ(run_task(link("/api/files/report.pdf?sig=1")), "");
    EXPECT_TRUE(std::filesystem::is_symlink(downloads / "report.pdf"));
    EXPECT_FALSE(std::filesystem::exists(downloads / "nowhere"));
    EXPECT_EQ(test_support::read_file(downloads / "report (2).pdf"), "data");
}

TEST_F(DownloadTask, NoDownloadFolderFailsWithUnknownPath)
{
    desktop.set_download_dir(std::nullopt);
    server.route("/api/files/report.pdf", Route::ok("data"));
    shell::ParsedUrl const url = link("/api/files/report.pdf?sig=1");
    EXPECT_EQ(run_task(url), std::string{kFailedLine} + "unknown path\n");
    EXPECT_TRUE(entries(downloads).empty());
    EXPECT_EQ(desktop.wait_for_launches(1), std::vector<std::string>{url.href()});
}

TEST_F(DownloadTask, MissingFolderFailsWithTheSystemsText)
{
    desktop.set_download_dir(std::nullopt);
    test_support::write_file(desktop.launches_file().parent_path() / "config/user-dirs.dirs",
                             "XDG_DOWNLOAD_DIR=\"" + (downloads / "absent").string() + "\"\n");
    server.route("/api/files/report.pdf", Route::ok("data"));
    EXPECT_EQ(run_task(link("/api/files/report.pdf?sig=1")), std::string{kFailedLine} + "No such file or directory\n");
}

TEST_F(DownloadTask, StalledBodyRemovesThePartlyWrittenFile)
{
    // The server stalls far longer than the test may take, so only the idle limit can end the wait.
    server.route("/api/files/big.pdf", Route{.body_size = 1 << 20, .stall_after = 64 << 10, .stall_seconds = 600});
    shell::ParsedUrl const url = link("/api/files/big.pdf?sig=SECRET");
    timeouts.idle = 1s;
    auto const started = std::chrono::steady_clock::now();
    std::string const err = run_task(url);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 120s);
    EXPECT_TRUE(err.starts_with(kFailedLine)) << err;
    EXPECT_EQ(std::ranges::count(err, '\n'), 1);
    EXPECT_EQ(err.find("SECRET"), std::string::npos) << err;
    EXPECT_TRUE(entries(downloads).empty());
    EXPECT_EQ(desktop.wait_for_launches(1), std::vector<std::string>{url.href()});
}

TEST_F(DownloadTask, BrokenConnectionRemovesThePartlyWrittenFile)
{
    server.route("/api/files/big.pdf", Route{.body_size = 1 << 20, .abort_after = 100000});
    std::string const err = run_task(link("/api/files/big.pdf?sig=1"));
    EXPECT_TRUE(err.starts_with(kFailedLine)) << err;
    EXPECT_TRUE(entries(downloads).empty());
}

TEST_F(DownloadTask, SlowButSteadyBodyHasNoTotalLimit)
{
    std::vector<test_support::Chunk> chunks;
    for (int i = 0; i < 5; ++i)
        chunks.push_back({"piece", 0.6});
    server.route("/api/files/slow.txt", Route{.chunks = chunks});
    EXPECT_EQ(run_task(link("/api/files/slow.txt?sig=1")), "");
    EXPECT_EQ(test_support::read_file(downloads / "slow.txt"), "piecepiecepiecepiecepiece");
}

// A file system of 256 KiB mounted for one test (needs the right to mount; skipped without it).
class SmallTmpfs {
public:
    SmallTmpfs()
    {
        std::filesystem::create_directories(m_dir / "mnt");
        m_mounted = ::mount("tmpfs", (m_dir / "mnt").c_str(), "tmpfs", 0, "size=256k") == 0;
    }
    ~SmallTmpfs()
    {
        if (m_mounted)
            ::umount2((m_dir / "mnt").c_str(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    std::filesystem::path path() const { return m_dir / "mnt"; }

private:
    test_support::TempDir m_dir{"zorvel-tmpfs"};
    bool m_mounted{false};
};

TEST_F(DownloadTask, FullDiskRemovesThePartlyWrittenFile)
{
    SmallTmpfs disk;
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here";
    desktop.set_download_dir(disk.path());
    server.route("/api/files/big.pdf", Route{.body_size = 1 << 20});
    std::string const err = run_task(link("/api/files/big.pdf?sig=1"));
    EXPECT_EQ(err, std::string{kFailedLine} + "No space left on device\n");
    EXPECT_TRUE(entries(disk.path()).empty());
    EXPECT_EQ(desktop.wait_for_launches(1).size(), 1u);
}

TEST_F(DownloadTask, FailedRevealWritesOneLineAndKeepsTheFile)
{
    test_support::FakeFileManager manager;
    manager.fail_with("no window to show it in");
    server.route("/api/files/setup.exe", Route::ok("MZ"));
    std::string const err = run_task(link("/api/files/setup.exe?sig=1"));
    EXPECT_EQ(err, "cannot reveal the download " + (downloads / "setup.exe").string() + ": no window to show it in\n");
    EXPECT_EQ(test_support::read_file(downloads / "setup.exe"), "MZ");
    EXPECT_TRUE(desktop.launches().empty());
}

TEST_F(DownloadTask, RevealWithoutAFileManagerWritesOneLine)
{
    server.route("/api/files/setup.exe", Route::ok("MZ"));
    std::string const err = run_task(link("/api/files/setup.exe?sig=1"));
    EXPECT_TRUE(err.starts_with("cannot reveal the download " + (downloads / "setup.exe").string() + ": ")) << err;
    EXPECT_TRUE(std::filesystem::exists(downloads / "setup.exe"));
}

TEST_F(DownloadTask, FailedOpenFallsBackToRevealSilently)
{
    // The fake desktop has no application for zip archives, so opening fails.
    test_support::FakeFileManager manager;
    server.route("/api/files/bundle.zip", Route::ok("PK\x03\x04"));
    EXPECT_EQ(run_task(link("/api/files/bundle.zip?sig=1")), "");
    auto const shown = manager.wait_for_shown(1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], std::vector<std::string>{"file://" + (downloads / "bundle.zip").string()});
}

TEST_F(DownloadTask, ConcurrentDownloadsOfOneNameEndInDistinctCompleteFiles)
{
    constexpr std::uint64_t kSize = 300000;
    constexpr int kCount = 20;
    server.route("/api/files/report.pdf", Route{.body_size = kSize});
    shell::ParsedUrl const url = link("/api/files/report.pdf?sig=1");
    std::vector<shell::Result<std::filesystem::path>> results(kCount);
    {
        std::vector<std::jthread> tasks;
        for (int i = 0; i < kCount; ++i)
            tasks.emplace_back([&, i] { results[i] = download(app, url, {}, timeouts); });
    }
    std::set<std::filesystem::path> paths;
    for (auto const& result : results) {
        ASSERT_TRUE(result) << result.error().text();
        paths.insert(*result);
        EXPECT_TRUE(has_generated_content(test_support::read_file(*result), kSize)) << *result;
    }
    EXPECT_EQ(paths.size(), static_cast<std::size_t>(kCount));
    EXPECT_EQ(entries(downloads).size(), static_cast<std::size_t>(kCount));
    EXPECT_TRUE(std::filesystem::exists(downloads / "report.pdf"));
    EXPECT_TRUE(std::filesystem::exists(downloads / "report (20).pdf"));
}

TEST_F(DownloadTask, ServiceLinkThroughTheProxy)
{
    test_support::TestProxy proxy{server.port()};
    test_support::ScopedEnv env;
    env.set("https_proxy", proxy.url());
    env.unset("no_proxy");
    env.unset("NO_PROXY");
    server.route("/api/file-download",
                 Route{.headers = {{"Content-Disposition", "attachment; filename*=UTF-8''na%C3%AFve.txt"}},
                       .body = "via proxy"});
    std::string const host = "files." + std::string{build_constants::service_domain};
    auto url = shell::ParsedUrl::parse("https://" + host + "/api/file-download?id=3&sig=x");
    ASSERT_TRUE(url);
    auto const saved = download(app, *url, {}, timeouts);
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_EQ(*saved, downloads / "na\xC3\xAFve.txt");
    EXPECT_EQ(test_support::read_file(*saved), "via proxy");
    EXPECT_EQ(proxy.connect_targets(), std::vector<std::string>{host + ":443"});
}

}  // namespace
