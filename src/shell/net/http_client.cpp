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
constexpr std::string_view kStoppedText = "the transfer was stopped";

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

// Blank by libcurl's measure, which also counts vertical tabs and form feeds.
bool is_all_space(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equals_ignoring_case(text.substr(0, prefix.size()), prefix);
}

// What one transfer carries through libcurl's callbacks.
//
// libcurl hands over every line of every head it reads: the status line first, then the field lines,
// then the line that ends the head. Which head is final is decided the way libcurl decides it, so the
// head handed on is the response libcurl itself ended with.
struct Transfer {
    CURL* easy;
    std::string url;
    std::optional<std::chrono::milliseconds> idle_timeout;
    std::stop_token stop;
    std::function<Result<void>(ResponseHead const&)> const& on_head;
    std::function<Result<void>(std::span<char const>)> const& on_piece;

    ResponseHead head;
    // The next line is a status line: at the transfer's start, after each head and before each new request.
    bool awaits_status_line{true};
    // The status line of the current head has been read.
    bool head_started{false};
    // libcurl follows a redirect when a 3xx head has a field line that begins "Location:" with a value.
    bool has_location{false};
    bool head_delivered{false};
    std::optional<Error> callback_error;
    Clock::time_point last_activity{Clock::now()};
    bool idle_expired{false};

    long response_code() const
    {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        return status;
    }

    // Hands on the current head, or fails when it is no final response.
    Result<void> deliver_head()
    {
        long const status = response_code();
        if (!head_started || (status >= 100 && status <= 199))
            return no_response();
        head_delivered = true;
        head.status = status;
        return on_head(head);
    }

    Result<void> no_response() const { return fail(fmt::format("no response ({})", redact_url(url))); }

    // A new request is about to be sent (the first, or one after a redirect): its answer starts afresh.
    void begin_request()
    {
        awaits_status_line = true;
        head_started = false;
    }

    void begin_head()
    {
        head = ResponseHead{};
        has_location = false;
        head_started = true;
        awaits_status_line = false;
    }

    void take_field_line(std::string_view line)
    {
        if (line.front() == ' ' || line.front() == '\t') {
            // A folded line continues the value of the field before it.
            std::string_view const more = trim(line);
            if (!head.headers.empty() && !more.empty()) {
                std::string& value = head.headers.back().second;
                value += value.empty() ? "" : " ";
                value += more;
            }
            return;
        }
        std::size_t const colon = line.find(':');
        if (colon == std::string_view::npos)
            return;  // libcurl fails the transfer on such a line
        std::string_view const value = trim(line.substr(colon + 1));
        if (starts_with_ignoring_case(line, "Location:") && !is_all_space(value))
            has_location = true;
        head.headers.emplace_back(std::string{trim(line.substr(0, colon))}, std::string{value});
    }

    // One line of a head. Returns false to abort the transfer.
    bool take_header_line(std::string_view line)
    {
        if (head_delivered || line.empty())
            return true;  // trailers of the final response: not part of its head
        if (awaits_status_line) {
            begin_head();
            return true;
        }
        if (line.front() != '\r' && line.front() != '\n') {
            take_field_line(line);
            return true;
        }
        // libcurl ends a head at a line that begins with a line break. Decide on it now, not when (or
        // whether) a body byte arrives.
        awaits_status_line = true;
        long const status = response_code();
        if (status >= 100 && status <= 199)
            return true;  // an interim response; the final one follows
        if (status >= 300 && status <= 399 && has_location)
            return true;  // libcurl follows it with a new request
        if (auto accepted = deliver_head(); !accepted) {
            callback_error = accepted.error();
            return false;
        }
        return true;
    }
};

size_t on_header_data(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    transfer->last_activity = Clock::now();
    // Returning a different count aborts the transfer with a write error; the callback's own error wins.
    return transfer->take_header_line(std::string_view{data, size * count}) ? size * count : 0;
}

int on_request(void* user, char*, char*, int, int)
{
    static_cast<Transfer*>(user)->begin_request();
    return CURL_PREREQFUNC_OK;
}

size_t on_body_data(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    transfer->last_activity = Clock::now();
    size_t const length = size * count;
    // libcurl skips the body of a redirect it follows: a body after a head held back as a redirect
    // means libcurl did not follow it after all, and that head is the final one. A body after an
    // interim head (a protocol switch nobody asked for) is no response at all.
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
    if (transfer->stop.stop_requested())
        return 1;  // aborts the transfer
    if (transfer->idle_timeout && Clock::now() - transfer->last_activity > *transfer->idle_timeout) {
        transfer->idle_expired = true;
        return 1;
    }
    return 0;
}

struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiPtr = std::unique_ptr<CURLM, MultiDeleter>;

// An easy handle added to a multi handle, removed again when this goes.
class Attached {
public:
    Attached(CURLM* multi, CURL* easy)
        : m_multi{multi}, m_easy{easy}, m_added{curl_multi_add_handle(multi, easy) == CURLM_OK}
    {}
    Attached(Attached const&) = delete;
    Attached& operator=(Attached const&) = delete;
    ~Attached()
    {
        if (m_added)
            curl_multi_remove_handle(m_multi, m_easy);
    }
    bool added() const { return m_added; }

private:
    CURLM* m_multi;
    CURL* m_easy;
    bool m_added;
};

// Longest wait for socket activity between checks of the idle limit; a stop request wakes it at once.
constexpr int kPollMilliseconds = 250;

// Runs the transfer to its end, or until a callback or a stop request aborts it. The result is
// libcurl's for the transfer.
Result<CURLcode> perform(CURL* easy, std::stop_token const& stop)
{
    MultiPtr multi{curl_multi_init()};
    if (!multi)
        return fail("the HTTP client could not be created");
    Attached const attached{multi.get(), easy};
    if (!attached.added())
        return fail("the HTTP client could not be created");
    // Declared after the handles, so that it is gone before they are: the wake-up never sees a freed handle.
    std::stop_callback const wake{stop, [m = multi.get()] { curl_multi_wakeup(m); }};

    for (;;) {
        int running = 0;
        if (CURLMcode const code = curl_multi_perform(multi.get(), &running); code != CURLM_OK)
            return fail(curl_multi_strerror(code));
        if (running == 0)
            break;
        if (stop.stop_requested())
            return CURLE_ABORTED_BY_CALLBACK;
        if (CURLMcode const code = curl_multi_poll(multi.get(), nullptr, 0, kPollMilliseconds, nullptr);
            code != CURLM_OK)
            return fail(curl_multi_strerror(code));
    }
    int left = 0;
    while (CURLMsg const* message = curl_multi_info_read(multi.get(), &left))
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
            return message->data.result;
    return fail("the HTTP transfer ended without a result");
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

    if (m_options.stop.stop_requested())
        return fail(std::string{kStoppedText});
    Transfer transfer{h, url, m_options.idle_timeout, m_options.stop, on_head, on_piece};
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
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, on_request);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &transfer);
    // A proxy's answer to CONNECT is not a response to the request.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (m_options.idle_timeout || m_options.stop.stop_possible()) {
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

    auto const performed = perform(h, m_options.stop);
    if (!performed)
        return std::unexpected{performed.error()};
    CURLcode const code = *performed;
    if (code != CURLE_OK && m_options.stop.stop_requested())
        return fail(std::string{kStoppedText});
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
    // The transfer's end also ends a head that was cut off; without a final head there is no response.
    if (!transfer.head_delivered)
        return transfer.deliver_head();
    return {};
}

namespace {

// The standard reason phrases of the status codes (the IANA HTTP status code registry).
std::string_view standard_reason(long status)
{
    switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
    }
}

}  // namespace

std::string status_text(ResponseHead const& head)
{
    std::string_view const reason = standard_reason(head.status);
    if (reason.empty())
        return fmt::format("{}", head.status);
    return fmt::format("{} {}", head.status, reason);
}

}  // namespace shell::http
