// The shell's HTTP client over libcurl: one client per request series, streaming bodies piece by piece.
#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/base/result.hpp"

namespace shell::http {

struct ClientOptions {
    // Limit for TCP connection and TLS handshake (through the proxy when one is used).
    std::optional<std::chrono::milliseconds> connect_timeout;
    // Gap limit: the response head within this time of the request, then each body piece within this
    // time of the previous one. No limit on the total.
    std::optional<std::chrono::milliseconds> idle_timeout;
    // Limit for the whole exchange, connection to last body byte.
    std::optional<std::chrono::milliseconds> total_timeout;
    // Extra request headers ("Name", "value").
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> user_agent;  // none: no User-Agent header
    bool accept_invalid_certs{false};
    bool accept_invalid_hostnames{false};
    // A stop request aborts the transfer at once, whatever it is waiting for; the request then fails
    // with "the transfer was stopped". Nothing is sent when stop was requested beforehand.
    std::stop_token stop;
};

// The head of the final response (after redirects and interim responses). The server's reason phrase
// is not kept: it is the server's own text, and status_text gives the standard one.
struct ResponseHead {
    long status{0};
    std::vector<std::pair<std::string, std::string>> headers;
    // First value of a header, name compared ignoring case.
    std::optional<std::string> header(std::string_view name) const;
};

class Client {
public:
    static Result<Client> create(ClientOptions options);

    // GET `url`. `on_head` runs once for the final response, as soon as its head is complete (before
    // any body byte has arrived); `on_piece` for every piece of the body as it arrives. Trailers after
    // the body are not head fields. An error from either aborts the transfer and is returned. A
    // transfer that ends before a final (non-1xx) head fails with "no response". Error texts never
    // contain a URL's query, fragment or user information.
    Result<void> get(std::string const& url, std::function<Result<void>(ResponseHead const&)> const& on_head,
                     std::function<Result<void>(std::span<char const>)> const& on_piece) const;

private:
    explicit Client(ClientOptions options) : m_options{std::move(options)} {}
    ClientOptions m_options;
};

// The status code with its standard reason phrase ("404 Not Found"); the code alone when the code has
// none. Never the phrase the server sent.
std::string status_text(ResponseHead const& head);

}  // namespace shell::http
