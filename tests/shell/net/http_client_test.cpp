// The HTTP client against real HTTP and HTTPS servers on 127.0.0.1.
#include "shell/net/http_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "context/build_constants.hpp"
#include "support/scoped_env.hpp"
#include "support/test_ca.hpp"
#include "support/test_server.hpp"

namespace {

using namespace std::chrono_literals;
using shell::http::Client;
using shell::http::ClientOptions;
using shell::http::ResponseHead;
using test_support::Route;
using test_support::TestServer;

struct Fetched {
    shell::Result<void> result;
    std::vector<ResponseHead> heads;
    std::string body;
    std::size_t pieces{0};
};

Fetched fetch(std::string const& url, ClientOptions options = {})
{
    Fetched out;
    auto client = Client::create(std::move(options));
    EXPECT_TRUE(client.has_value());
    out.result = client->get(
        url,
        [&](ResponseHead const& head) -> shell::Result<void> {
            out.heads.push_back(head);
            return {};
        },
        [&](std::span<char const> piece) -> shell::Result<void> {
            EXPECT_EQ(out.heads.size(), 1u) << "a body piece came before the head";
            out.body.append(piece.data(), piece.size());
            ++out.pieces;
            return {};
        });
    return out;
}

class HttpClient : public testing::Test {
protected:
    // The client reads SSL_CERT_FILE once per process: set it before the first request.
    static void SetUpTestSuite() { test_support::TestCa::shared(); }

    TestServer http{TestServer::Scheme::Http};
};

TEST_F(HttpClient, DeliversHeadThenBodyAndSendsOnlyDefaultHeaders)
{
    http.route("/a", Route{.headers = {{"Content-Disposition", "attachment; filename=x.txt"}, {"X-Two", "1"},
                                       {"X-Two", "2"}},
                           .body = "hello"});
    Fetched const got = fetch(http.url("/a?q=1"));
    ASSERT_TRUE(got.result) << got.result.error().text();
    ASSERT_EQ(got.heads.size(), 1u);
    EXPECT_EQ(got.heads[0].status, 200);
    EXPECT_EQ(got.heads[0].reason, "OK");
    EXPECT_EQ(got.heads[0].header("content-disposition"), "attachment; filename=x.txt");
    EXPECT_EQ(got.heads[0].header("x-two"), "1");
    EXPECT_EQ(got.body, "hello");

    auto const requests = http.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query, "q=1");
    EXPECT_EQ(requests[0].header("Accept"), "*/*");
    EXPECT_FALSE(requests[0].header("User-Agent"));
    EXPECT_FALSE(requests[0].header("Cookie"));
}

TEST_F(HttpClient, SendsConfiguredUserAgentAndHeaders)
{
    http.route("/a", Route::ok("x"));
    ClientOptions options;
    options.user_agent = "zorvel-test/1.0";
    options.headers = {{"Accept", "application/json"}, {"X-Extra", "yes"}};
    ASSERT_TRUE(fetch(http.url("/a"), options).result);
    auto const requests = http.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("User-Agent"), "zorvel-test/1.0");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    EXPECT_EQ(requests[0].header("X-Extra"), "yes");
}

TEST_F(HttpClient, EmptyBodyStillDeliversTheHead)
{
    http.route("/empty", Route::ok(""));
    Fetched const got = fetch(http.url("/empty"));
    ASSERT_TRUE(got.result);
    ASSERT_EQ(got.heads.size(), 1u);
    EXPECT_EQ(got.heads[0].status, 200);
    EXPECT_EQ(got.pieces, 0u);
}

TEST_F(HttpClient, ErrorStatusReachesTheHeadCallbackWithItsText)
{
    http.route("/missing", Route{.status = 404, .body = "nope"});
    http.route("/teapot", Route{.status = 503, .reason = "Going Away", .body = ""});
    Fetched const missing = fetch(http.url("/missing"));
    ASSERT_EQ(missing.heads.size(), 1u);
    EXPECT_EQ(missing.heads[0].status, 404);
    EXPECT_EQ(shell::http::status_text(missing.heads[0]), "404 Not Found");
    Fetched const teapot = fetch(http.url("/teapot"));
    ASSERT_EQ(teapot.heads.size(), 1u);
    EXPECT_EQ(shell::http::status_text(teapot.heads[0]), "503 Going Away");
    EXPECT_EQ(shell::http::status_text(ResponseHead{.status = 404}), "404 Not Found");
    EXPECT_EQ(shell::http::status_text(ResponseHead{.status = 599}), "599");
}

TEST_F(HttpClient, HeadCallbackErrorStopsBeforeAnyPieceAndIsReturned)
{
    http.route("/big", Route{.body_size = 4 << 20});
    auto client = Client::create({});
    ASSERT_TRUE(client);
    std::size_t pieces = 0;
    auto result = client->get(
        http.url("/big"), [](ResponseHead const&) -> shell::Result<void> { return shell::fail("refused by head"); },
        [&](std::span<char const>) -> shell::Result<void> {
            ++pieces;
            return {};
        });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "refused by head");
    EXPECT_EQ(pieces, 0u);
}

TEST_F(HttpClient, PieceCallbackErrorAbortsAndIsReturned)
{
    http.route("/big", Route{.body_size = 4 << 20});
    auto client = Client::create({});
    ASSERT_TRUE(client);
    auto result = client->get(
        http.url("/big"), [](ResponseHead const&) -> shell::Result<void> { return {}; },
        [](std::span<char const>) -> shell::Result<void> { return shell::fail("disk full"); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "disk full");
}

TEST_F(HttpClient, FollowsRedirectsAndReportsTheFinalHead)
{
    http.route("/one", Route::redirect_to("/two", 301));
    http.route("/two", Route::redirect_to("/three", 307));
    http.route("/three", Route{.headers = {{"X-Final", "yes"}}, .body = "end"});
    Fetched const got = fetch(http.url("/one"));
    ASSERT_TRUE(got.result) << got.result.error().text();
    ASSERT_EQ(got.heads.size(), 1u);
    EXPECT_EQ(got.heads[0].status, 200);
    EXPECT_EQ(got.heads[0].header("X-Final"), "yes");
    EXPECT_FALSE(got.heads[0].header("Location"));
    EXPECT_EQ(got.body, "end");
}

TEST_F(HttpClient, StopsAfterTenRedirects)
{
    // /r0 -> /r1 -> ... ; ten redirects in a row are followed, the eleventh is refused.
    for (int i = 0; i < 11; ++i)
        http.route("/r" + std::to_string(i), Route::redirect_to("/r" + std::to_string(i + 1)));
    http.route("/r10", Route::ok("ten"));
    Fetched const ten = fetch(http.url("/r0"));
    ASSERT_TRUE(ten.result) << ten.result.error().text();
    EXPECT_EQ(ten.body, "ten");

    http.route("/r10", Route::redirect_to("/r11"));
    http.route("/r11", Route::ok("eleven"));
    Fetched const eleven = fetch(http.url("/r0"));
    ASSERT_FALSE(eleven.result);
    EXPECT_TRUE(eleven.heads.empty());
    EXPECT_NE(eleven.result.error().text().find("redirect"), std::string::npos) << eleven.result.error().text();
}

TEST_F(HttpClient, IdleTimeoutAbortsAStalledBody)
{
    // The server stalls far longer than the test may take: only the idle limit can end the wait.
    http.route("/stall", Route{.body_size = 100000, .stall_after = 1000, .stall_seconds = 600});
    ClientOptions options;
    options.idle_timeout = 1s;
    auto const started = std::chrono::steady_clock::now();
    Fetched const got = fetch(http.url("/stall"), options);
    ASSERT_FALSE(got.result);
    EXPECT_EQ(got.result.error().kind(), shell::Error::Kind::Timeout);
    EXPECT_EQ(got.body.size(), 1000u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 120s);
}

TEST_F(HttpClient, IdleTimeoutCoversTheWaitForTheHead)
{
    http.route("/slow", Route{.body = "late", .head_delay_seconds = 600});
    ClientOptions options;
    options.idle_timeout = 1s;
    Fetched const got = fetch(http.url("/slow"), options);
    ASSERT_FALSE(got.result);
    EXPECT_EQ(got.result.error().kind(), shell::Error::Kind::Timeout);
    EXPECT_TRUE(got.heads.empty());
}

TEST_F(HttpClient, IdleTimeoutIsNotATotalLimit)
{
    // 30 pieces 0.2 s apart: 6 s in all, longer than the limit, while each gap is a 25th of it.
    std::vector<test_support::Chunk> chunks;
    for (int i = 0; i < 30; ++i)
        chunks.push_back({std::string(10, static_cast<char>('a' + i % 26)), 0.2});
    http.route("/drip", Route{.chunks = chunks});
    ClientOptions options;
    options.idle_timeout = 5s;
    auto const started = std::chrono::steady_clock::now();
    Fetched const got = fetch(http.url("/drip"), options);
    ASSERT_TRUE(got.result) << got.result.error().text();
    EXPECT_EQ(got.body.size(), 300u);
    EXPECT_GT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(HttpClient, TotalTimeoutLimitsTheWholeExchange)
{
    // Data keeps flowing for ten minutes, so only the total limit can end the exchange.
    std::vector<test_support::Chunk> chunks;
    for (int i = 0; i < 1200; ++i)
        chunks.push_back({"x", 0.5});
    http.route("/drip", Route{.chunks = chunks});
    ClientOptions options;
    options.total_timeout = 1s;
    auto const started = std::chrono::steady_clock::now();
    Fetched const got = fetch(http.url("/drip"), options);
    ASSERT_FALSE(got.result);
    EXPECT_EQ(got.result.error().kind(), shell::Error::Kind::Timeout);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 120s);
}

TEST_F(HttpClient, BrokenConnectionMidBodyFails)
{
    http.route("/cut", Route{.body_size = 50000, .abort_after = 2000});
    Fetched const got = fetch(http.url("/cut"));
    ASSERT_FALSE(got.result);
    EXPECT_EQ(got.body.size(), 2000u);
}

TEST_F(HttpClient, ErrorTextsCarryNoQueryOrUserInformation)
{
    // Nothing listens on a port just released by a server.
    std::string url;
    {
        TestServer gone;
        url = gone.url("/api/files/x?sig=SECRET-SIG");
    }
    url.insert(url.find("//") + 2, "user:PASSWORD@");
    Fetched const got = fetch(url);
    ASSERT_FALSE(got.result);
    std::string const& text = got.result.error().text();
    EXPECT_EQ(text.find("SECRET-SIG"), std::string::npos) << text;
    EXPECT_EQ(text.find("PASSWORD"), std::string::npos) << text;
    EXPECT_EQ(text.find("user"), std::string::npos) << text;
    EXPECT_NE(text.find("/api/files/x"), std::string::npos) << text;
}

TEST_F(HttpClient, HttpsWithTheTestAuthority)
{
    TestServer https{TestServer::Scheme::Https};
    https.route("/s", Route::ok("secure"));
    Fetched const got = fetch(https.url("/s"));
    ASSERT_TRUE(got.result) << got.result.error().text();
    EXPECT_EQ(got.body, "secure");
}

TEST_F(HttpClient, HttpsRefusesAnUntrustedCertificateUnlessAllowed)
{
    test_support::TestCa other;
    TestServer https{TestServer::Scheme::Https, other.issue({"127.0.0.1"})};
    https.route("/s", Route::ok("secure"));
    Fetched const refused = fetch(https.url("/s?sig=SECRET"));
    ASSERT_FALSE(refused.result);
    EXPECT_EQ(refused.result.error().text().find("SECRET"), std::string::npos);
    EXPECT_TRUE(https.requests().empty());

    ClientOptions options;
    options.accept_invalid_certs = true;
    Fetched const allowed = fetch(https.url("/s"), options);
    ASSERT_TRUE(allowed.result) << allowed.result.error().text();
}

TEST_F(HttpClient, HttpsRefusesAWrongHostName)
{
    TestServer https{TestServer::Scheme::Https, test_support::TestCa::shared().issue({"other.invalid"})};
    https.route("/s", Route::ok("secure"));
    EXPECT_FALSE(fetch(https.url("/s")).result);
    ClientOptions options;
    options.accept_invalid_hostnames = true;
    EXPECT_TRUE(fetch(https.url("/s"), options).result);
}

TEST_F(HttpClient, HttpsThroughTheProxyVariable)
{
    // The link names a public host; the proxy tunnels every CONNECT to the local server.
    TestServer https{TestServer::Scheme::Https};
    https.route("/api/files/p", Route::ok("proxied"));
    test_support::TestProxy proxy{https.port()};
    test_support::ScopedEnv env;
    env.set("https_proxy", proxy.url());
    env.unset("no_proxy");
    env.unset("NO_PROXY");
    std::string const host = "files." + std::string{build_constants::service_domain};
    Fetched const got = fetch("https://" + host + "/api/files/p?sig=1");
    ASSERT_TRUE(got.result) << got.result.error().text();
    EXPECT_EQ(got.body, "proxied");
    EXPECT_EQ(proxy.connect_targets(), std::vector<std::string>{host + ":443"});
}

TEST_F(HttpClient, RefusedConnectionFailsWithTheClientsText)
{
    std::string url;
    {
        TestServer gone;
        url = gone.url("/x");
    }
    ClientOptions options;
    options.connect_timeout = 1s;
    Fetched const got = fetch(url, options);
    ASSERT_FALSE(got.result);
    EXPECT_TRUE(got.heads.empty());
    EXPECT_FALSE(got.result.error().text().empty());
}

}  // namespace
