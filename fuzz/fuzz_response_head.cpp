// Response heads. The input is one or more raw responses, separated by kNext; a loopback server
// answers the n-th request of a transfer with the n-th response, then closes the connection (a
// request beyond the last gets no answer at all). The server is the proxy for both schemes, so a
// redirect to any host reaches it too and nothing leaves the machine.
//
// Invariants: the head handed on is a final status carrying exactly the field lines sent after its
// status line, in the response libcurl ended with; no request follows it; a transfer whose last
// response ends before a final head fails.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fuzz_check.hpp"
#include "shell/net/http_client.hpp"

namespace {

using namespace std::chrono_literals;
using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view kNext = "\n=====\n";
// Longest wait of the server for a request's head, and for the client to close after the answer.
constexpr int kServerWaitMs = 3000;

// One connection at a time, as one transfer makes them.
class LoopbackServer {
public:
    LoopbackServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        FUZZ_CHECK(m_listener >= 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        FUZZ_CHECK(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        FUZZ_CHECK(::listen(m_listener, 16) == 0);
        socklen_t length = sizeof address;
        FUZZ_CHECK(::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        m_port = ntohs(address.sin_port);
        m_thread = std::jthread{[this] { run(); }};
    }
    LoopbackServer(LoopbackServer const&) = delete;
    LoopbackServer& operator=(LoopbackServer const&) = delete;
    ~LoopbackServer()
    {
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);  // wakes accept()
        m_thread.join();
        ::close(m_listener);
    }

    std::uint16_t port() const { return m_port; }

    void answer_with(std::vector<std::string> responses)
    {
        std::lock_guard const lock{m_mutex};
        m_responses = std::move(responses);
        m_served = 0;
    }

    // Requests answered (or refused an answer) since answer_with.
    std::size_t served() const
    {
        std::lock_guard const lock{m_mutex};
        return m_served;
    }

private:
    void run()
    {
        while (!m_stopping) {
            int const connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            handle(connection);
            ::close(connection);
        }
    }

    static bool wait_readable(int fd)
    {
        pollfd entry{fd, POLLIN, 0};
        return ::poll(&entry, 1, kServerWaitMs) == 1;
    }

    void handle(int connection)
    {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            if (!wait_readable(connection))
                return;
            ssize_t const n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        std::string response;
        {
            std::lock_guard const lock{m_mutex};
            if (m_served < m_responses.size())
                response = m_responses[m_served];
            ++m_served;
        }
        for (std::size_t sent = 0; sent < response.size();) {
            ssize_t const n = ::send(connection, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(connection, SHUT_WR);
        // Closing with unread bytes would reset the connection and could drop the answer before the
        // client read it: wait until the client closes.
        while (wait_readable(connection) && ::recv(connection, buffer, sizeof buffer, 0) > 0) {
        }
    }

    int m_listener{-1};
    std::uint16_t m_port{0};
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_responses;
    std::size_t m_served{0};
    std::jthread m_thread;
};

LoopbackServer& server()
{
    static LoopbackServer instance;
    return instance;
}

std::string_view trim(std::string_view s)
{
    auto const blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// What the HTTP rules make of one response's bytes, written apart from the client.
struct Reference {
    enum class Kind {
        Unknown,  // a form the client leaves to libcurl to refuse: nothing is checked
        NoHead,   // the bytes end before a final head
        Final,
    };
    Kind kind{Kind::Unknown};
    long status{0};
    Fields fields;
};

// The status code of "HTTP/<digit>[.<digit>] <3 digits>[ <reason>]", or nothing for another form.
std::optional<long> status_of(std::string_view line)
{
    line = line.substr(0, line.find_first_of("\r\n"));
    std::size_t at = 5;
    if (line.size() < at || (line.substr(0, at) != "HTTP/" && line.substr(0, at) != "http/"))
        return std::nullopt;
    if (line.size() <= at || !is_digit(line[at++]))
        return std::nullopt;
    if (line.size() > at + 1 && line[at] == '.' && is_digit(line[at + 1]))
        at += 2;
    if (line.size() < at + 4 || line[at] != ' ')
        return std::nullopt;
    std::string_view const code = line.substr(at + 1, 3);
    if (!is_digit(code[0]) || !is_digit(code[1]) || !is_digit(code[2]) || code[0] == '0')
        return std::nullopt;
    if (line.size() > at + 4 && line[at + 4] != ' ')
        return std::nullopt;
    return (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
}

// Lines end with a line feed; a head ends at a line that starts with a carriage return, a line feed
// or a NUL byte, or where the bytes end (a last line without its line feed is no line). Interim heads other
// than a protocol switch are passed over. A line that starts with a blank continues the field
// before it; any other field line is "name: value", both trimmed of blanks.
Reference reference_of(std::string_view bytes)
{
    std::size_t pos = 0;
    auto next_line = [&]() -> std::optional<std::string_view> {
        std::size_t const end = bytes.find('\n', pos);
        if (end == std::string_view::npos)
            return std::nullopt;
        std::string_view const line = bytes.substr(pos, end + 1 - pos);
        pos = end + 1;
        return line;
    };
    for (;;) {
        auto const status_line = next_line();
        if (!status_line)
            return {Reference::Kind::NoHead};
        auto const status = status_of(*status_line);
        if (!status || status_line->find('\0') != std::string_view::npos)
            return {};
        Reference head{Reference::Kind::Final, *status, {}};
        bool ended = false;
        while (auto const line = next_line()) {
            char const first = line->front();
            if (first == '\r' || first == '\n') {
                ended = true;
                break;
            }
            // libcurl ends a head at a line that starts with a NUL byte, without handing on that
            // line or an end, and refuses one with a NUL byte further on.
            if (first == '\0') {
                if (*status >= 100 && *status <= 199)
                    return {};
                return head;
            }
            if (line->find('\0') != std::string_view::npos)
                return {};
            if (first == ' ' || first == '\t') {
                if (head.fields.empty())
                    return {};
                std::string_view const more = trim(*line);
                std::string& value = head.fields.back().second;
                if (!more.empty())
                    value += (value.empty() ? "" : " ") + std::string{more};
                continue;
            }
            std::size_t const colon = line->find(':');
            if (colon == std::string_view::npos)
                return {};
            head.fields.emplace_back(std::string{trim(line->substr(0, colon))},
                                     std::string{trim(line->substr(colon + 1))});
        }
        if (*status >= 100 && *status <= 199 && *status != 101) {
            if (!ended)
                return {Reference::Kind::NoHead};
            continue;
        }
        return head;
    }
}

void set_proxy_environment()
{
    std::string const proxy = "http://127.0.0.1:" + std::to_string(server().port());
    for (char const* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        ::setenv(name, proxy.c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
}

shell::http::Client const& client()
{
    static shell::http::Client const instance = [] {
        set_proxy_environment();
        shell::http::ClientOptions options;
        options.connect_timeout = 5s;
        options.idle_timeout = 5s;
        options.total_timeout = 10s;
        auto made = shell::http::Client::create(std::move(options));
        FUZZ_CHECK(made.has_value());
        return std::move(*made);
    }();
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text = fuzz::as_text(data, size);
    std::vector<std::string> responses;
    while (responses.size() < 12) {
        std::size_t const at = text.find(kNext);
        responses.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos)
            break;
        text.remove_prefix(at + kNext.size());
    }
    shell::http::Client const& http = client();
    server().answer_with(responses);

    std::vector<shell::http::ResponseHead> heads;
    std::size_t served_at_head = 0;
    std::size_t pieces_before_head = 0;
    auto const result = http.get(
        "http://fuzz.invalid/start",
        [&](shell::http::ResponseHead const& head) -> shell::Result<void> {
            heads.push_back(head);
            served_at_head = server().served();
            return {};
        },
        [&](std::span<char const>) -> shell::Result<void> {
            pieces_before_head += heads.empty() ? 1 : 0;
            return {};
        });
    std::size_t const served = server().served();

    FUZZ_CHECK(heads.size() <= 1);
    FUZZ_CHECK(pieces_before_head == 0);
    FUZZ_CHECK(!result || heads.size() == 1);
    if (heads.empty())
        return 0;
    shell::http::ResponseHead const& head = heads.front();
    FUZZ_CHECK(head.status < 100 || head.status > 199);
    // Nothing is requested once a head has been handed on: it was the last response.
    FUZZ_CHECK(served_at_head == served);
    FUZZ_CHECK(served >= 1);
    std::string_view const last = served <= responses.size() ? std::string_view{responses[served - 1]} : "";
    Reference const expected = reference_of(last);
    FUZZ_CHECK(expected.kind != Reference::Kind::NoHead);
    if (expected.kind == Reference::Kind::Final) {
        FUZZ_CHECK(head.status == expected.status);
        FUZZ_CHECK(head.headers == expected.fields);
    }
    return 0;
}
