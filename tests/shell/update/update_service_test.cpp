// The update service against real HTTPS servers on 127.0.0.1.
#include "shell/update/update_service.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "shell/net/http_client.hpp"
#include "shell/update/file_size_limit.hpp"
#include "shell/update/folder_state.hpp"
#include "shell/update/release_manifest.hpp"
#include "shell/update/signing_key.hpp"
#include "support/test_ca.hpp"
#include "support/test_server.hpp"

namespace {

using shell::JsonValue;
using shell::update::AvailableUpdate;
using shell::update::PackageFile;
using shell::update::UpdaterSettings;
using shell::update::UpdateService;
using shell::update::UpdateServiceBuilder;
using test_support::Route;
using test_support::TestServer;

constexpr std::string_view kPackage = "\x7f"
                                      "ELF the new release";
constexpr std::string_view kOldProgram = "\x7f"
                                         "ELF the running release";
// Nothing listens on the discard port of the loopback address.
constexpr std::string_view kUnreachable = "https://127.0.0.1:9/latest.json";

// The whole content of a package file.
std::string content_of(PackageFile const& file)
{
    std::string content;
    auto const read = file.read_all([&](std::span<std::uint8_t const> piece) -> shell::Result<void> {
        content.append(reinterpret_cast<char const*>(piece.data()), piece.size());
        return {};
    });
    EXPECT_TRUE(read) << read.error().text();
    return content;
}

class UpdateServiceTest : public testing::Test {
protected:
    static void SetUpTestSuite() { test_support::TestCa::shared(); }

    void SetUp() override { test_support::write_file(appimage(), kOldProgram, 0755); }

    // The running program's AppImage, beside which packages are written.
    std::filesystem::path appimage() const { return m_dir / "zorvel.AppImage"; }

    // Nothing of a package is left beside the program, and the program is as it was.
    void expect_nothing_left() const
    {
        EXPECT_EQ(update_test::names_in(m_dir.path()), std::vector<std::string>{"zorvel.AppImage"});
        EXPECT_EQ(update_test::open_files_in(m_dir.path()), std::vector<std::string>{});
        EXPECT_EQ(test_support::read_file(appimage()), kOldProgram);
    }

    UpdateService service(std::vector<std::string> const& endpoints, JsonValue extra = JsonValue::object(),
                          std::chrono::milliseconds timeout = std::chrono::seconds{30}) const
    {
        JsonValue json{{"endpoints", endpoints}, {"pubkey", m_key.pubkey_base64()}, {"requireSignedVersion", true}};
        json.update(extra);
        auto settings = UpdaterSettings::from_json(json);
        EXPECT_TRUE(settings) << settings.error().text();
        auto built = UpdateServiceBuilder{settings.value_or(UpdaterSettings{}), running()}
                         .total_timeout(timeout)
                         .appimage_path(appimage())
                         .build();
        EXPECT_TRUE(built) << built.error().text();
        return std::move(built.value());
    }

    static shell::SemVer running() { return shell::SemVer{1, 3, 2, {}, {}}; }

    // A manifest announcing `version` with one platform entry for this program.
    std::string manifest(std::string_view version, std::string_view package_url,
                         std::string_view key = "linux-x86_64-appimage") const
    {
        JsonValue json{{"version", version},
                       {"notes", "fixes"},
                       {"pub_date", "2024-05-01T12:00:00Z"},
                       {"platforms", {{key, {{"url", package_url}, {"signature", signature()}}}}}};
        return json.dump();
    }

    std::string signature(std::string_view comment = "version:1.4.0") const { return m_key.sign(kPackage, comment); }

    shell::Result<std::optional<AvailableUpdate>> find(UpdateService const& s) const { return s.find_update(); }

    // A found update of 1.4.0 whose package the server answers with `route`.
    AvailableUpdate found_update(UpdateService const& s, Route const& route)
    {
        m_server.route("/latest.json", Route::ok(manifest("1.4.0", m_server.url("/pkg"))));
        m_server.route("/pkg", route);
        auto found = s.find_update();
        EXPECT_TRUE(found && *found) << (found ? "no update" : found.error().text());
        AvailableUpdate update = found && *found ? **found : AvailableUpdate{};
        update.timeout = std::chrono::seconds{1200};
        return update;
    }

    update_test::SigningKey m_key;
    test_support::TempDir m_dir{"zorvel-service"};
    TestServer m_server{TestServer::Scheme::Https};
    TestServer m_second{TestServer::Scheme::Https};
};

TEST_F(UpdateServiceTest, FindsANewerRelease)
{
    m_server.route("/latest.json", Route::ok(manifest("1.4.0", m_server.url("/pkg"))));
    auto const found = service({m_server.url("/latest.json")}).find_update();
    ASSERT_TRUE(found) << found.error().text();
    ASSERT_TRUE(*found);
    AvailableUpdate const& update = **found;
    EXPECT_EQ(update.version, "1.4.0");
    EXPECT_EQ(update.download_url.href(), m_server.url("/pkg"));
    EXPECT_EQ(update.signature, signature());
    EXPECT_EQ(update.notes, "fixes");
    EXPECT_EQ(update.pub_date, "2024-05-01T12:00:00Z");
    EXPECT_EQ(update.current_version, running());
    EXPECT_FALSE(update.timeout);
    EXPECT_EQ(update.raw_json.at("version"), "1.4.0");

    auto const requests = m_server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    EXPECT_TRUE(requests[0].header("User-Agent"));
}

TEST_F(UpdateServiceTest, NoContentEndsTheSearch)
{
    m_server.route("/latest.json", Route::status_only(204));
    m_second.route("/latest.json", Route::ok(manifest("1.4.0", m_second.url("/pkg"))));
    auto const found = service({m_server.url("/latest.json"), m_second.url("/latest.json")}).find_update();
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_FALSE(*found);
    EXPECT_TRUE(m_second.requests().empty());
}

TEST_F(UpdateServiceTest, RefusedStatusAloneIsNoValidManifest)
{
    m_server.route("/latest.json", Route::status_only(404));
    auto const found = service({m_server.url("/latest.json")}).find_update();
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().text(), "Could not fetch a valid release JSON from the remote");
}

TEST_F(UpdateServiceTest, UnreachableThenValid)
{
    m_server.route("/latest.json", Route::ok(manifest("1.4.0", m_server.url("/pkg"))));
    auto const found = service({std::string{kUnreachable}, m_server.url("/latest.json")}).find_update();
    ASSERT_TRUE(found) << found.error().text();
    ASSERT_TRUE(*found);
    EXPECT_EQ((*found)->version, "1.4.0");
}

TEST_F(UpdateServiceTest, UnreachableAloneGivesTheClientError)
{
    auto const found = service({std::string{kUnreachable}}).find_update();
    ASSERT_FALSE(found);
    EXPECT_NE(found.error().text(), "Could not fetch a valid release JSON from the remote");
    EXPECT_FALSE(found.error().text().empty());
}

TEST_F(UpdateServiceTest, DecodingErrorOutlivesALaterRefusal)
{
    m_server.route("/latest.json", Route::ok(R"({"url":"https://h/p","signature":"s"})"));
    m_second.route("/latest.json", Route::status_only(404));
    auto const found = service({m_server.url("/latest.json"), m_second.url("/latest.json")}).find_update();
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().text(), "missing field `version`");
    EXPECT_EQ(m_second.requests().size(), 1u);
}

TEST_F(UpdateServiceTest, BodyThatIsNoJsonStopsAtOnce)
{
    m_server.route("/latest.json", Route::ok("<html>maintenance</html>"));
    m_second.route("/latest.json", Route::ok(manifest("1.4.0", m_second.url("/pkg"))));
    auto const found = service({m_server.url("/latest.json?x=secret"), m_second.url("/latest.json")}).find_update();
    ASSERT_FALSE(found);
    EXPECT_NE(found.error().text().find(m_server.url("/latest.json")), std::string::npos) << found.error().text();
    EXPECT_EQ(found.error().text().find("secret"), std::string::npos);
    EXPECT_TRUE(m_second.requests().empty());
}

TEST_F(UpdateServiceTest, VersionsThatAreNoUpdate)
{
    for (std::string_view version : {"1.3.2", "1.3.1", "1.3.2-rc.1", "0.9.0", "v1.3.2"}) {
        SCOPED_TRACE(version);
        m_server.route("/latest.json", Route::ok(manifest(version, m_server.url("/pkg"))));
        auto const found = service({m_server.url("/latest.json")}).find_update();
        ASSERT_TRUE(found) << found.error().text();
        EXPECT_FALSE(*found);
    }
}

TEST_F(UpdateServiceTest, DowngradesWhenAllowed)
{
    m_server.route("/latest.json", Route::ok(manifest("1.3.1", m_server.url("/pkg"))));
    auto const lower = service({m_server.url("/latest.json")}, {{"allowDowngrades", true}}).find_update();
    ASSERT_TRUE(lower);
    ASSERT_TRUE(*lower);
    EXPECT_EQ((*lower)->version, "1.3.1");

    m_server.route("/latest.json", Route::ok(manifest("1.3.2", m_server.url("/pkg"))));
    auto const equal = service({m_server.url("/latest.json")}, {{"allowDowngrades", true}}).find_update();
    ASSERT_TRUE(equal);
    EXPECT_FALSE(*equal);

    m_server.route("/latest.json", Route::ok(manifest("1.3.2+other", m_server.url("/pkg"))));
    auto const metadata = service({m_server.url("/latest.json")}, {{"allowDowngrades", true}}).find_update();
    ASSERT_TRUE(metadata);
    EXPECT_TRUE(*metadata);
}

TEST_F(UpdateServiceTest, LeadingVIsRemoved)
{
    m_server.route("/latest.json", Route::ok(manifest("v1.4.0", m_server.url("/pkg"))));
    auto const found = service({m_server.url("/latest.json")}).find_update();
    ASSERT_TRUE(found);
    ASSERT_TRUE(*found);
    EXPECT_EQ((*found)->version, "1.4.0");
}

TEST_F(UpdateServiceTest, PlatformKeys)
{
    JsonValue both{{"version", "1.4.0"},
                   {"platforms",
                    {{"linux-x86_64", {{"url", m_server.url("/plain")}, {"signature", "s1"}}},
                     {"linux-x86_64-appimage", {{"url", m_server.url("/appimage")}, {"signature", "s2"}}}}}};
    m_server.route("/latest.json", Route::ok(both.dump()));
    auto found = service({m_server.url("/latest.json")}).find_update();
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->download_url.href(), m_server.url("/appimage"));
    EXPECT_EQ((*found)->signature, "s2");

    m_server.route("/latest.json", Route::ok(manifest("1.4.0", m_server.url("/plain"), "linux-x86_64")));
    found = service({m_server.url("/latest.json")}).find_update();
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->download_url.href(), m_server.url("/plain"));

    m_server.route("/latest.json", Route::ok(manifest("1.4.0", m_server.url("/mac"), "darwin-aarch64")));
    found = service({m_server.url("/latest.json")}).find_update();
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().text(), "None of the fallback platforms `[\"linux-x86_64-appimage\", \"linux-x86_64\"]` "
                                    "were found in the response `platforms` object");
}

TEST_F(UpdateServiceTest, FlatManifestWithoutSignature)
{
    m_server.route("/latest.json", Route::ok(JsonValue{{"version", "1.4.0"}, {"url", m_server.url("/pkg")}}.dump()));
    auto const found = service({m_server.url("/latest.json")}).find_update();
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().text(), "the `signature` field was not set on the updater response");
}

TEST_F(UpdateServiceTest, FlatManifest)
{
    m_server.route(
        "/latest.json",
        Route::ok(JsonValue{{"version", "1.4.0"}, {"url", m_server.url("/pkg")}, {"signature", "sig"}}.dump()));
    auto const found = service({m_server.url("/latest.json")}).find_update();
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->download_url.href(), m_server.url("/pkg"));
}

TEST_F(UpdateServiceTest, SlowManifestRequestTimesOut)
{
    // The server holds its answer far longer than the test may take: only the limit can end the wait.
    Route slow = Route::ok(manifest("1.4.0", m_server.url("/pkg")));
    slow.head_delay_seconds = 600;
    m_server.route("/latest.json", slow);
    auto const started = std::chrono::steady_clock::now();
    auto const found =
        service({m_server.url("/latest.json")}, JsonValue::object(), std::chrono::milliseconds{500}).find_update();
    ASSERT_FALSE(found);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds{120});

    // The time-out counts as no response: the next endpoint is asked.
    m_second.route("/latest.json", Route::ok(manifest("1.4.0", m_second.url("/pkg"))));
    auto const next = service({m_server.url("/latest.json"), m_second.url("/latest.json")}, JsonValue::object(),
                              std::chrono::milliseconds{500})
                          .find_update();
    ASSERT_TRUE(next) << next.error().text();
    EXPECT_TRUE(*next);
}

// A manifest larger than the limit is refused as soon as that shows: by its Content-Length before any
// byte of the body, or by counting when no length is announced. The server holds the connection open
// after what it sends, so only the limit can end the request before the one-minute time-out.
struct ManifestSizeCase {
    std::string_view name;
    bool announce_length;
    std::size_t size;  // of the body (an announced length is this size)
    bool accepted;
};

constexpr std::size_t kManifestLimit = shell::update::MANIFEST_MAX_BYTES;

ManifestSizeCase const kManifestSizes[] = {
    {"announced_at_the_limit", true, kManifestLimit, true},
    {"announced_one_byte_over", true, kManifestLimit + 1, false},
    {"unannounced_at_the_limit", false, kManifestLimit, true},
    {"unannounced_one_byte_over", false, kManifestLimit + 1, false},
    {"unannounced_never_ends", false, 2 * kManifestLimit, false},
};

class ManifestSize : public UpdateServiceTest, public testing::WithParamInterface<ManifestSizeCase> {};

TEST_P(ManifestSize, IsReadUpToTheLimit)
{
    auto const& c = GetParam();
    // Accepted: a valid manifest whose notes fill it up to the size. Refused: the start of one whose
    // notes never end.
    JsonValue json = JsonValue::parse(manifest("1.4.0", m_server.url("/pkg")));
    json["notes"] = "";
    std::string const empty_notes = json.dump();
    std::string body;
    if (c.accepted) {
        json["notes"] = std::string(c.size - empty_notes.size(), 'n');
        body = json.dump();
    } else {
        body = R"({"version":"1.4.0","notes":")";
        body.append(c.size - body.size(), 'n');
    }
    ASSERT_EQ(body.size(), c.size);

    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    if (c.announce_length)
        head += fmt::format("Content-Length: {}\r\n", c.size);
    std::vector<test_support::Chunk> raw;
    if (c.accepted) {
        raw.push_back({head + "Connection: close\r\n\r\n" + body, 0});
    } else {
        // An announced length is refused before any byte of the body is sent.
        raw.push_back({head + "\r\n" + (c.announce_length ? std::string{} : body), 0});
        raw.push_back({"", 600});
    }
    m_server.route("/latest.json", Route{.raw = raw});
    m_second.route("/latest.json", Route::ok(manifest("1.4.0", m_second.url("/pkg"))));

    auto const found = service({m_server.url("/latest.json?t=secret"), m_second.url("/latest.json")},
                               JsonValue::object(), std::chrono::seconds{60})
                           .find_update();
    if (c.accepted) {
        ASSERT_TRUE(found) << found.error().text();
        ASSERT_TRUE(*found);
        EXPECT_EQ((*found)->notes->size(), c.size - empty_notes.size());
        EXPECT_TRUE(m_second.requests().empty());
        return;
    }
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().text(), fmt::format("the release manifest from {} is larger than the limit of 1 MiB",
                                                m_server.url("/latest.json")));
    // Like a body that cannot be read, it ends the search at once.
    EXPECT_TRUE(m_second.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, ManifestSize, testing::ValuesIn(kManifestSizes),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(UpdateServiceTest, EndpointPlaceholders)
{
    m_server.route("/updates/linux/x86_64/1.3.2", Route::status_only(204));
    auto const found =
        service({m_server.url("/updates/{{target}}/{{arch}}/{{current_version}}?kind={{bundle_type}}")}).find_update();
    ASSERT_TRUE(found) << found.error().text();
    auto const requests = m_server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/updates/linux/x86_64/1.3.2");
    EXPECT_EQ(requests[0].query, "kind=appimage");
}

TEST_F(UpdateServiceTest, DownloadsAndVerifiesThePackage)
{
    m_server.route("/latest.json", Route::ok(manifest("1.4.0", m_server.url("/pkg"))));
    m_server.route("/pkg",
                   Route{.chunks = {{std::string{kPackage.substr(0, 5)}, 0}, {std::string{kPackage.substr(5)}, 0.05}}});
    auto const s = service({m_server.url("/latest.json")});
    auto found = s.find_update();
    ASSERT_TRUE(found && *found);
    AvailableUpdate update = **found;
    update.timeout = std::chrono::seconds{1200};

    std::size_t received = 0;
    int finished = 0;
    auto package = s.download_package(
        update, [&](std::size_t piece, std::optional<std::uint64_t>) { received += piece; }, [&] { ++finished; });
    ASSERT_TRUE(package) << package.error().text();
    EXPECT_EQ(content_of(*package), kPackage);
    EXPECT_EQ(received, kPackage.size());
    EXPECT_EQ(finished, 1);
    auto const requests = m_server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("Accept"), "application/octet-stream");

    // It waits in a file in the AppImage's folder, and goes with its object.
    EXPECT_EQ(update_test::open_files_in(m_dir.path()).size(), 1u);
    EXPECT_EQ(package->folder(), m_dir.path());
    package = shell::fail("dropped");
    expect_nothing_left();
}

// Installing renames the downloaded file over the program: the program has the package's bytes and
// its own mode, and nothing else is left.
TEST_F(UpdateServiceTest, InstallRenamesThePackageIntoPlace)
{
    ASSERT_EQ(::chmod(appimage().c_str(), 0750), 0);
    auto const s = service({m_server.url("/latest.json")});
    AvailableUpdate const update = found_update(s, Route::ok(std::string{kPackage}));
    auto package = s.download_package(update, {}, {});
    ASSERT_TRUE(package) << package.error().text();
    EXPECT_EQ(test_support::read_file(appimage()), kOldProgram) << "installed before it was asked";
    auto const installed = s.install_package(update, std::move(*package));
    ASSERT_TRUE(installed) << installed.error().text();
    EXPECT_EQ(test_support::read_file(appimage()), kPackage);
    struct stat st {};
    ASSERT_EQ(::stat(appimage().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(update_test::names_in(m_dir.path()), std::vector<std::string>{"zorvel.AppImage"});
    EXPECT_EQ(update_test::open_files_in(m_dir.path()), std::vector<std::string>{});
}

// A download that fails or is refused leaves nothing behind, and the program as it was.
struct FailedDownloadCase {
    std::string_view name;
    std::function<Route(std::string const& package)> route;
    std::string_view error_start;
};

FailedDownloadCase const kFailedDownloads[] = {
    {"wrong_signature", [](std::string const& p) { return Route::ok(p + "tampered"); },
     "Signature verification failed"},
    {"refused", [](std::string const&) { return Route::status_only(404); },
     "`Download request failed with status: 404 Not Found`"},
    {"cut_off", [](std::string const&) { return Route{.body_size = 4 << 20, .abort_after = 1 << 20}; }, ""},
};

class FailedDownload : public UpdateServiceTest, public testing::WithParamInterface<FailedDownloadCase> {};

TEST_P(FailedDownload, LeavesNothingBehind)
{
    auto const s = service({m_server.url("/latest.json")});
    AvailableUpdate const update = found_update(s, GetParam().route(std::string{kPackage}));
    auto const package = s.download_package(update, {}, {});
    ASSERT_FALSE(package);
    EXPECT_TRUE(package.error().text().starts_with(GetParam().error_start)) << package.error().text();
    expect_nothing_left();
}

INSTANTIATE_TEST_SUITE_P(Table, FailedDownload, testing::ValuesIn(kFailedDownloads),
                         [](auto const& info) { return std::string(info.param.name); });

// A package announced larger than the free space beside the program is refused from its head: the
// server never sends a byte of the body.
TEST_F(UpdateServiceTest, PackageLargerThanTheFreeSpaceIsRefusedUpFront)
{
    constexpr std::uint64_t kHuge = std::uint64_t{1} << 60;  // 1 EiB: more than any disk here
    auto const free = shell::update::free_space(m_dir.path());
    ASSERT_TRUE(free);
    ASSERT_LT(*free, kHuge);
    auto const s = service({m_server.url("/latest.json")});
    AvailableUpdate const update = found_update(
        s, Route{.raw = {{fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n", kHuge), 0}, {"", 600}}});
    auto const package = s.download_package(update, {}, {});
    ASSERT_FALSE(package);
    EXPECT_TRUE(package.error().text().starts_with(fmt::format(
        "not enough free space in {} for the update: it needs {} bytes, and ", m_dir.path().string(), kHuge)))
        << package.error().text();
    expect_nothing_left();
}

TEST_F(UpdateServiceTest, WriteThatFailsHalfWayLeavesNothing)
{
    auto const s = service({m_server.url("/latest.json")});
    AvailableUpdate const update = found_update(s, Route{.body_size = 1 << 20});
    shell::Result<PackageFile> package = shell::fail("not yet");
    {
        update_test::FileSizeLimit const limit{256 * 1024};
        package = s.download_package(update, {}, {});
    }
    ASSERT_FALSE(package);
    EXPECT_EQ(package.error().text(), "cannot write the update to " + m_dir.path().string() + ": File too large");
    expect_nothing_left();
}

TEST_F(UpdateServiceTest, DownloadRefusedByThePackageHost)
{
    m_server.route("/latest.json", Route::ok(manifest("1.4.0", m_server.url("/pkg"))));
    m_server.route("/pkg", Route::status_only(404));
    auto const s = service({m_server.url("/latest.json")});
    auto found = s.find_update();
    ASSERT_TRUE(found && *found);
    auto const package = s.download_package(**found, {}, {});
    ASSERT_FALSE(package);
    EXPECT_EQ(package.error().text(), "`Download request failed with status: 404 Not Found`");
}

// The host's own reason phrase is not shown: the status code with its standard phrase is.
TEST_F(UpdateServiceTest, DownloadRefusalShowsTheStandardReasonPhrase)
{
    m_server.route("/latest.json", Route::ok(manifest("1.4.0", m_server.url("/pkg"))));
    m_server.route("/pkg", Route{.status = 404, .reason = "Totally Fine"});
    auto const s = service({m_server.url("/latest.json")});
    auto found = s.find_update();
    ASSERT_TRUE(found && *found);
    auto const package = s.download_package(**found, {}, {});
    ASSERT_FALSE(package);
    EXPECT_EQ(package.error().text(), "`Download request failed with status: 404 Not Found`");
}

// Once the program is ending, a package that is still arriving is given up at once.
TEST_F(UpdateServiceTest, EndingProgramStopsADownloadUnderWay)
{
    m_server.route("/latest.json", Route::ok(manifest("1.4.0", m_server.url("/pkg"))));
    std::vector<test_support::Chunk> chunks;
    for (int i = 0; i < 60; ++i)
        chunks.push_back({std::string(1000, 'x'), 0.5});
    m_server.route("/pkg", Route{.chunks = chunks});
    auto settings = UpdaterSettings::from_json(
        JsonValue{{"endpoints", {m_server.url("/latest.json")}}, {"pubkey", m_key.pubkey_base64()}});
    ASSERT_TRUE(settings);
    std::stop_source ending;
    auto const s =
        UpdateServiceBuilder{*settings, running()}.stop_token(ending.get_token()).appimage_path(appimage()).build();
    ASSERT_TRUE(s);
    auto found = s->find_update();
    ASSERT_TRUE(found && *found) << (found ? "no update" : found.error().text());
    std::thread stopper{[&] {
        std::this_thread::sleep_for(std::chrono::seconds{1});
        ending.request_stop();
    }};
    auto const start = std::chrono::steady_clock::now();
    auto const package = s->download_package(**found, {}, {});
    stopper.join();
    ASSERT_FALSE(package);
    EXPECT_EQ(package.error().text(), "the program is ending");
    // 60 pieces half a second apart would take 30 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds{20});
    EXPECT_FALSE(s->find_update()) << "a manifest was read after the end";
    expect_nothing_left();
}

TEST_F(UpdateServiceTest, DownloadOfAChangedPackageFailsVerification)
{
    m_server.route("/latest.json", Route::ok(manifest("1.4.0", m_server.url("/pkg"))));
    m_server.route("/pkg", Route::ok(std::string{kPackage} + "tampered"));
    auto const s = service({m_server.url("/latest.json")});
    auto found = s.find_update();
    ASSERT_TRUE(found && *found);
    int finished = 0;
    auto const package = s.download_package(**found, {}, [&] { ++finished; });
    ASSERT_FALSE(package);
    EXPECT_NE(package.error().text().find("Signature verification failed"), std::string::npos);
    EXPECT_EQ(finished, 1);
    expect_nothing_left();
}

TEST_F(UpdateServiceTest, DownloadSignedForAnotherVersion)
{
    m_server.route("/latest.json", Route::ok(manifest("1.5.0", m_server.url("/pkg"))));  // signed as 1.4.0
    m_server.route("/pkg", Route::ok(std::string{kPackage}));
    auto const s = service({m_server.url("/latest.json")});
    auto found = s.find_update();
    ASSERT_TRUE(found && *found);
    auto const package = s.download_package(**found, {}, {});
    ASSERT_FALSE(package);
    EXPECT_TRUE(package.error().text().starts_with(
        "The update was signed for version 1.4.0 but the update endpoint announced version 1.5.0."));
}

TEST_F(UpdateServiceTest, DownloadTimeOutOfTheFoundUpdate)
{
    m_server.route("/latest.json", Route::ok(manifest("1.4.0", m_server.url("/pkg"))));
    Route slow = Route::ok(std::string{kPackage});
    slow.head_delay_seconds = 600;
    m_server.route("/pkg", slow);
    auto const s = service({m_server.url("/latest.json")});
    auto found = s.find_update();
    ASSERT_TRUE(found && *found);
    AvailableUpdate update = **found;
    update.timeout = std::chrono::milliseconds{500};
    auto const started = std::chrono::steady_clock::now();
    EXPECT_FALSE(s.download_package(update, {}, {}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds{120});
}

}  // namespace
