// The HTTP client over libcurl: one easy handle per request, the body handed on piece by piece.
#include "shell/net/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "shell/net/ca_locations.hpp"
#include "shell/net/redact.hpp"

namespace shell::http {

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kMaxRedirects = 10;

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

// libcurl's global set-up is not thread-safe; run it once, before the first handle of any thread.
bool init_curl_once()
{
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result == CURLE_OK;
}

bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

std::string describe_duration(std::chrono::milliseconds limit)
{
    if (limit.count() % 1000 == 0)
        return fmt::format("{} s", limit.count() / 1000);
    return fmt::format("{} ms", limit.count());
}

// What one transfer carries through libcurl's callbacks.
struct Transfer {
    CURL* easy;
    std::optional<std::chrono::milliseconds> idle_timeout;
    std::function<Result<void>(ResponseHead const&)> const& on_head;
    std::function<Result<void>(std::span<char const>)> const& on_piece;

    ResponseHead head;
    bool head_delivered{false};
    std::optional<Error> callback_error;
    Clock::time_point last_activity{Clock::now()};
    bool idle_expired{false};

    Result<void> deliver_head()
    {
        head_delivered = true;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        head.status = status;
        return on_head(head);
    }

    void take_header_line(std::string_view line)
    {
        if (head_delivered)
            return;  // trailers
        if (line.starts_with("HTTP/")) {
            // A new response begins (after a redirect or an interim 1xx): forget the previous head.
            head = ResponseHead{};
            std::string_view status_line = trim(line);
            std::size_t const first_blank = status_line.find(' ');
            std::size_t const second_blank =
                first_blank == std::string_view::npos ? std::string_view::npos : status_line.find(' ', first_blank + 1);
            if (second_blank != std::string_view::npos)
                head.reason = std::string{trim(status_line.substr(second_blank + 1))};
            return;
        }
        std::size_t const colon = line.find(':');
        if (colon == std::string_view::npos)
            return;  // the blank line that ends a head
        head.headers.emplace_back(std::string{trim(line.substr(0, colon))}, std::string{trim(line.substr(colon + 1))});
    }
};

size_t on_header_data(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    transfer->last_activity = Clock::now();
    transfer->take_header_line(std::string_view{data, size * count});
    return size * count;
}

size_t on_body_data(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    transfer->last_activity = Clock::now();
    size_t const length = size * count;
    // Returning a different count aborts the transfer with a write error; the callback's own error wins.
    if (!transfer->head_delivered) {
        if (auto accepted = transfer->deliver_head(); !accepted) {
            transfer->callback_error = accepted.error();
            return 0;
        }
    }
    if (auto written = transfer->on_piece(std::span<char const>{data, length}); !written) {
        transfer->callback_error = written.error();
        return 0;
    }
    return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->idle_timeout && Clock::now() - transfer->last_activity > *transfer->idle_timeout) {
        transfer->idle_expired = true;
        return 1;  // aborts the transfer
    }
    return 0;
}

}  // namespace

std::optional<std::string> ResponseHead::header(std::string_view name) const
{
    for (auto const& [key, value] : headers)
        if (equals_ignoring_case(key, name))
            return value;
    return std::nullopt;
}

Result<Client> Client::create(ClientOptions options)
{
    if (!init_curl_once())
        return fail("the HTTP library could not be initialised");
    return Client{std::move(options)};
}

Result<void> Client::get(std::string const& url, std::function<Result<void>(ResponseHead const&)> const& on_head,
                         std::function<Result<void>(std::span<char const>)> const& on_piece) const
{
    EasyPtr easy{curl_easy_init()};
    if (!easy)
        return fail("the HTTP client could not be created");
    CURL* h = easy.get();

    Transfer transfer{h, m_options.idle_timeout, on_head, on_piece};
    char error_buffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header_data);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body_data);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    if (m_options.idle_timeout) {
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    }
    if (m_options.connect_timeout)
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_options.connect_timeout->count()));
    if (m_options.total_timeout)
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(m_options.total_timeout->count()));
    if (m_options.user_agent)
        curl_easy_setopt(h, CURLOPT_USERAGENT, m_options.user_agent->c_str());
    if (m_options.accept_invalid_certs)
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    if (m_options.accept_invalid_hostnames)
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    CaLocations const& ca = ca_locations();
    if (ca.file)
        curl_easy_setopt(h, CURLOPT_CAINFO, ca.file->c_str());
    if (ca.dir)
        curl_easy_setopt(h, CURLOPT_CAPATH, ca.dir->c_str());

    SlistPtr headers;
    for (auto const& [name, value] : m_options.headers) {
        std::string const line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* appended = curl_slist_append(headers.get(), line.c_str());
        if (!appended)
            return fail("out of memory building the request headers");
        (void)headers.release();
        headers.reset(appended);
    }
    if (headers)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    CURLcode const code = curl_easy_perform(h);
    if (transfer.callback_error)
        return std::unexpected{*transfer.callback_error};
    if (transfer.idle_expired && m_options.idle_timeout) {
        return fail(fmt::format("no data from the server for {} ({})", describe_duration(*m_options.idle_timeout),
                                redact_url(url)),
                    Error::Kind::Timeout);
    }
    if (code != CURLE_OK) {
        std::string const detail = error_buffer[0] ? std::string{error_buffer} : std::string{curl_easy_strerror(code)};
        return fail(fmt::format("{} ({})", redact_urls_in(trim(detail)), redact_url(url)),
                    code == CURLE_OPERATION_TIMEDOUT ? Error::Kind::Timeout : Error::Kind::Other);
    }
    if (!transfer.head_delivered)
        return transfer.deliver_head();  // a response without a body
    return {};
}

namespace {

// Reason phrases for responses that carry none (HTTP/2 has no status line text).
std::string_view standard_reason(long status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return {};
    }
}

}  // namespace

std::string status_text(ResponseHead const& head)
{
    std::string_view const reason = head.reason.empty() ? standard_reason(head.status) : std::string_view{head.reason};
    if (reason.empty())
        return fmt::format("{}", head.status);
    return fmt::format("{} {}", head.status, reason);
}

}  // namespace shell::http
