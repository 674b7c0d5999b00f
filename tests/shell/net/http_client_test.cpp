// The HTTP client against real HTTP and HTTPS servers on 127.0.0.1.
#include "shell/net/http_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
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
    http.route("/a",
               Route{.headers = {{"Content-Disposition", "attachment; filename=x.txt"}, {"X-Two", "1"}, {"X-Two", "2"}},
                     .body = "hello"});
    Fetched const got = fetch(http.url("/a?q=1"));
    ASSERT_TRUE(got.result) << got.result.error().text();
    ASSERT_EQ(got.heads.size(), 1u);
    EXPECT_EQ(got.heads[0].status, 200);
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

TEST_F(HttpClient, ErrorStatusReachesTheHeadCallbackWithTheStandardPhrase)
{
    http.route("/missing", Route{.status = 404, .body = "nope"});
    http.route("/fine", Route{.status = 404, .reason = "Totally Fine", .body = ""});
    http.route("/forged", Route{.status = 503, .reason = "OK\r\nX-Forged: 1", .body = ""});
    Fetched const missing = fetch(http.url("/missing"));
    ASSERT_EQ(missing.heads.size(), 1u);
    EXPECT_EQ(missing.heads[0].status, 404);
    EXPECT_EQ(shell::http::status_text(missing.heads[0]), "404 Not Found");
    // The server's own phrase never reaches the text.
    Fetched const fine = fetch(http.url("/fine"));
    ASSERT_EQ(fine.heads.size(), 1u);
    EXPECT_EQ(shell::http::status_text(fine.heads[0]), "404 Not Found");
    Fetched const forged = fetch(http.url("/forged"));
    ASSERT_EQ(forged.heads.size(), 1u);
    EXPECT_EQ(shell::http::status_text(forged.heads[0]), "503 Service Unavailable");
}

struct StatusCase {
    long status;
    std::string_view text;
};

constexpr StatusCase kStatusCases[] = {
    {100, "100 Continue"},
    {200, "200 OK"},
    {206, "206 Partial Content"},
    {301, "301 Moved Permanently"},
    {308, "308 Permanent Redirect"},
    {400, "400 Bad Request"},
    {401, "401 Unauthorized"},
    {402, "402 Payment Required"},
    {407, "407 Proxy Authentication Required"},
    {413, "413 Content Too Large"},
    {418, "418"},
    {422, "422 Unprocessable Content"},
    {429, "429 Too Many Requests"},
    {451, "451 Unavailable For Legal Reasons"},
    {499, "499"},
    {500, "500 Internal Server Error"},
    {505, "505 HTTP Version Not Supported"},
    {511, "511 Network Authentication Required"},
    {599, "599"},
    {0, "0"},
};

class StatusText : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusText, IsTheCodeWithItsStandardPhrase)
{
    EXPECT_EQ(shell::http::status_text(ResponseHead{.status = GetParam().status}), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Table, StatusText, testing::ValuesIn(kStatusCases),
                         [](auto const& info) { return std::to_string(info.param.status); });

TEST_F(HttpClient, HeadIsDecidedWhenItEndsNotAtTheFirstBodyByte)
{
    // The head promises a body and then the server falls silent far longer than the test waits.
    for (int const status : {404, 200}) {
        SCOPED_TRACE(status);
        http.route("/silent", Route{.status = status, .body_size = 100, .stall_after = 0, .stall_seconds = 60});
        auto client = Client::create({});
        ASSERT_TRUE(client);
        std::vector<long> seen;
        auto const started = std::chrono::steady_clock::now();
        auto const result = client->get(
            http.url("/silent"),
            [&](ResponseHead const& head) -> shell::Result<void> {
                seen.push_back(head.status);
                return shell::fail(shell::http::status_text(head));
            },
            [](std::span<char const>) -> shell::Result<void> { return {}; });
        EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), shell::http::status_text(ResponseHead{.status = status}));
        EXPECT_EQ(seen, std::vector<long>{status});
    }
}

TEST_F(HttpClient, TrailersOfAChunkedBodyAreNotHeadFields)
{
    http.route("/empty", Route{.raw = {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                                        "0\r\nContent-Disposition: attachment; filename=from-trailer.html\r\n\r\n"}}});
    Fetched const empty = fetch(http.url("/empty"));
    ASSERT_TRUE(empty.result) << empty.result.error().text();
    ASSERT_EQ(empty.heads.size(), 1u);
    EXPECT_EQ(empty.heads[0].status, 200);
    EXPECT_FALSE(empty.heads[0].header("Content-Disposition"));

    http.route("/body", Route{.raw = {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-Head: 1\r\n\r\n"
                                       "5\r\nhello\r\n0\r\nX-Late: 1\r\n\r\n"}}});
    Fetched const body = fetch(http.url("/body"));
    ASSERT_TRUE(body.result) << body.result.error().text();
    ASSERT_EQ(body.heads.size(), 1u);
    EXPECT_EQ(body.heads[0].header("X-Head"), "1");
    EXPECT_FALSE(body.heads[0].header("X-Late"));
    EXPECT_EQ(body.body, "hello");
}

TEST_F(HttpClient, RedirectBodiesAreSkippedAndAnUnfollowedRedirectIsTheHead)
{
    http.route("/moved", Route{.raw = {{"HTTP/1.1 302 Found\r\nLocation: /final\r\nContent-Length: 13\r\n"
                                        "Connection: close\r\n\r\nredirect-body"}}});
    http.route("/final", Route::ok("end"));
    Fetched const followed = fetch(http.url("/moved"));
    ASSERT_TRUE(followed.result) << followed.result.error().text();
    ASSERT_EQ(followed.heads.size(), 1u);
    EXPECT_EQ(followed.heads[0].status, 200);
    EXPECT_EQ(followed.body, "end");

    // An empty Location is not followed: that response is the final one, body and all.
    http.route("/nowhere", Route{.raw = {{"HTTP/1.1 302 Found\r\nLocation: \r\nContent-Length: 4\r\n"
                                          "Connection: close\r\n\r\nbody"}}});
    Fetched const kept = fetch(http.url("/nowhere"));
    ASSERT_TRUE(kept.result) << kept.result.error().text();
    ASSERT_EQ(kept.heads.size(), 1u);
    EXPECT_EQ(kept.heads[0].status, 302);
    EXPECT_EQ(kept.body, "body");
}

TEST_F(HttpClient, InterimResponsesAreNotTheHead)
{
    http.route("/hints", Route{.raw = {{"HTTP/1.1 103 Early Hints\r\nLink: </style.css>\r\n\r\n"
                                        "HTTP/1.1 200 OK\r\nX-Final: yes\r\nContent-Length: 2\r\n\r\nok"}}});
    Fetched const got = fetch(http.url("/hints"));
    ASSERT_TRUE(got.result) << got.result.error().text();
    ASSERT_EQ(got.heads.size(), 1u);
    EXPECT_EQ(got.heads[0].status, 200);
    EXPECT_EQ(got.heads[0].header("X-Final"), "yes");
    EXPECT_FALSE(got.heads[0].header("Link"));
    EXPECT_EQ(got.body, "ok");
}

// Raw response heads against what libcurl itself acts on: the head handed on is the final response
// libcurl ended with, carrying exactly the header fields sent after that response's status line.
struct HeadCase {
    std::string_view name;
    std::vector<std::string> responses;  // the answer to the first request, then to each redirect
    long status;                         // 0: the transfer fails and no head is handed on
    std::vector<std::pair<std::string, std::string>> headers;
    std::string_view body;
    std::size_t requests{1};
    std::string_view error{"no response"};  // when the transfer fails: the text before the URL
};

void PrintTo(HeadCase const& c, std::ostream* out)
{
    *out << c.name;
}

HeadCase const kHeadCases[] = {
    {"blank_looking_line_is_not_the_end_so_the_redirect_is_followed",
     {"HTTP/1.1 302 Found\r\nContent-Length: 0\r\n \r\nLocation: /gone\r\n\r\n",
      "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope"},
     404,
     {{"Content-Length", "4"}},
     "nope",
     2},
    {"fields_after_a_blank_looking_line_stay_in_the_head",
     {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\t \r\nContent-Disposition: attachment; filename=r.pdf\r\n\r\nok"},
     200,
     {{"Content-Length", "2"}, {"Content-Disposition", "attachment; filename=r.pdf"}},
     "ok"},
    {"folded_line_continues_the_field_before_it",
     {"HTTP/1.1 200 OK\r\nContent-Disposition: attachment;\r\n  filename=r.pdf\r\nContent-Length: 2\r\n\r\nok"},
     200,
     {{"Content-Disposition", "attachment; filename=r.pdf"}, {"Content-Length", "2"}},
     "ok"},
    {"folded_location_is_not_followed",
     {"HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\tLocation: /gone\r\n\r\n", "HTTP/1.1 404 Not Found\r\n\r\n"},
     302,
     {{"Content-Length", "0 Location: /gone"}},
     ""},
    {"field_named_like_a_status_line_is_a_field",
     {"HTTP/1.1 200 OK\r\nA: 1\r\nHTTP/1.1: x\r\nB: 2\r\nContent-Length: 2\r\n\r\nok"},
     200,
     {{"A", "1"}, {"HTTP/1.1", "x"}, {"B", "2"}, {"Content-Length", "2"}},
     "ok"},
    {"line_starting_with_a_carriage_return_ends_the_head",
     {"HTTP/1.1 200 OK\r\nA: 1\r\n\rB: 2\r\n\r\nok"},
     200,
     {{"A", "1"}},
     "\r\nok"},
    {"bare_line_feeds_end_lines_and_the_head", {"HTTP/1.1 200 OK\nA: 1\n\nok"}, 200, {{"A", "1"}}, "ok"},
    {"interim_head_then_the_connection_closes", {"HTTP/1.1 103 Early Hints\r\n"}, 0, {}, ""},
    // libcurl itself refuses a transfer that ends after a complete interim head.
    {"complete_interim_head_then_the_connection_closes",
     {"HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"},
     0,
     {},
     "",
     1,
     "Empty reply from server"},
    {"unrequested_protocol_switch",
     {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\nother protocol"},
     0,
     {},
     ""},
    {"final_head_cut_off_by_the_transfer_end", {"HTTP/1.1 200 OK\r\nA: 1\r\nB: 2"}, 200, {{"A", "1"}}, ""},
    {"redirect_cut_off_is_still_followed",
     {"HTTP/1.1 302 Found\r\nLocation: /next\r\n", "HTTP/1.1 200 OK\r\nX-Next: 1\r\n\r\nnext"},
     200,
     {{"X-Next", "1"}},
     "next",
     2},
    {"location_with_a_blank_before_the_colon_is_not_followed",
     {"HTTP/1.1 302 Found\r\nLocation : /next\r\nContent-Length: 4\r\n\r\nbody", "HTTP/1.1 200 OK\r\n\r\nnext"},
     302,
     {{"Location", "/next"}, {"Content-Length", "4"}},
     "body"},
    {"interim_head_fields_are_not_the_final_heads",
     {"HTTP/1.1 100 Continue\r\nA: 1\r\n\r\nHTTP/1.1 200 OK\r\nB: 2\r\nContent-Length: 2\r\n\r\nok"},
     200,
     {{"B", "2"}, {"Content-Length", "2"}},
     "ok"},
};

class ResponseHeads : public testing::TestWithParam<HeadCase> {
protected:
    static void SetUpTestSuite() { test_support::TestCa::shared(); }
};

TEST_P(ResponseHeads, HandOnTheHeadLibcurlActedOn)
{
    HeadCase const& c = GetParam();
    TestServer http;
    http.route("/start", Route{.raw = {{c.responses[0]}}});
    if (c.responses.size() > 1) {
        for (std::string const path : {"/gone", "/next"})
            http.route(path, Route{.raw = {{c.responses[1]}}});
    }
    Fetched const got = fetch(http.url("/start"));
    if (c.status == 0) {
        ASSERT_FALSE(got.result);
        EXPECT_TRUE(got.heads.empty());
        EXPECT_EQ(got.result.error().text(), std::string{c.error} + " (" + http.url("/start") + ")");
        return;
    }
    ASSERT_TRUE(got.result) << got.result.error().text();
    ASSERT_EQ(got.heads.size(), 1u);
    EXPECT_EQ(got.heads[0].status, c.status);
    EXPECT_EQ(got.heads[0].headers, c.headers);
    EXPECT_EQ(got.body, c.body);
    EXPECT_EQ(http.requests().size(), c.requests);
}

INSTANTIATE_TEST_SUITE_P(Table, ResponseHeads, testing::ValuesIn(kHeadCases),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(HttpClient, StopRequestAbortsAStalledTransferAtOnce)
{
    http.route("/stall", Route{.body_size = 1 << 20, .stall_after = 64 << 10, .stall_seconds = 60});
    std::stop_source stop;
    ClientOptions options;
    options.stop = stop.get_token();
    auto client = Client::create(std::move(options));
    ASSERT_TRUE(client);
    std::atomic<bool> stalled{false};
    std::atomic<bool> returned_early{false};
    std::size_t received = 0;
    std::chrono::steady_clock::time_point requested;
    std::jthread stopper{[&] {
        // Stop once the first 64 KiB are in and the server has gone quiet.
        while (!stalled.load() && !returned_early.load())
            std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(300ms);
        requested = std::chrono::steady_clock::now();
        stop.request_stop();
    }};
    auto const result = client->get(
        http.url("/stall"), [](ResponseHead const&) -> shell::Result<void> { return {}; },
        [&](std::span<char const> piece) -> shell::Result<void> {
            received += piece.size();
            if (received >= (64u << 10))
                stalled.store(true);
            return {};
        });
    auto const returned = std::chrono::steady_clock::now();
    returned_early.store(true);
    stopper.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(received, 64u << 10);
    EXPECT_LT(returned - requested, 5s);
}

TEST_F(HttpClient, StopRequestedBeforehandSendsNothing)
{
    http.route("/a", Route::ok("x"));
    std::stop_source stop;
    stop.request_stop();
    ClientOptions options;
    options.stop = stop.get_token();
    Fetched const got = fetch(http.url("/a"), options);
    ASSERT_FALSE(got.result);
    EXPECT_TRUE(got.heads.empty());
    EXPECT_TRUE(http.requests().empty());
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
