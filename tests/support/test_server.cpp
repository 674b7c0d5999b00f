#include "support/test_server.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>

namespace test_support {

namespace {

std::string script_path()
{
    return std::string{ZORVEL_SOURCE_DIR} + "/tests/support/test_server.py";
}

std::uint16_t read_port(ChildProcess& process)
{
    auto line = process.read_line(std::chrono::seconds{60});
    if (!line || !line->starts_with("PORT "))
        throw std::runtime_error{"the test server did not start"};
    return static_cast<std::uint16_t>(std::stoi(line->substr(5)));
}

// Each byte as the code point of the same number, so that any bytes survive the JSON routes file.
std::string as_latin1_code_points(std::string const& bytes)
{
    std::string out;
    for (unsigned char const c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

shell::JsonValue to_json(Route const& route)
{
    shell::JsonValue out = shell::JsonValue::object();
    if (route.status != 200 || !route.redirect)
        out["status"] = route.status;
    if (route.reason)
        out["reason"] = *route.reason;
    shell::JsonValue headers = shell::JsonValue::array();
    for (auto const& [name, value] : route.headers)
        headers.push_back({name, value});
    out["headers"] = headers;
    if (route.body_size)
        out["body_size"] = *route.body_size;
    else
        out["body"] = route.body;
    if (!route.chunks.empty()) {
        shell::JsonValue chunks = shell::JsonValue::array();
        for (auto const& chunk : route.chunks)
            chunks.push_back({{"data", chunk.data}, {"delay", chunk.delay_seconds}});
        out["chunks"] = chunks;
    }
    if (route.stall_after) {
        out["stall_after"] = *route.stall_after;
        out["stall_seconds"] = route.stall_seconds;
    }
    if (route.abort_after)
        out["abort_after"] = *route.abort_after;
    if (route.redirect)
        out["redirect"] = *route.redirect;
    out["head_delay"] = route.head_delay_seconds;
    if (!route.raw.empty()) {
        shell::JsonValue pieces = shell::JsonValue::array();
        for (auto const& piece : route.raw)
            pieces.push_back({{"data", as_latin1_code_points(piece.data)}, {"delay", piece.delay_seconds}});
        out["raw"] = pieces;
    }
    return out;
}

std::vector<shell::JsonValue> read_log(std::filesystem::path const& path)
{
    std::vector<shell::JsonValue> out;
    std::ifstream in{path};
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            out.push_back(shell::JsonValue::parse(line));
    return out;
}

}  // namespace

std::optional<std::string> LoggedRequest::header(std::string const& name) const
{
    auto lower = [](std::string s) {
        std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return s;
    };
    for (auto const& [key, value] : headers)
        if (lower(key) == lower(name))
            return value;
    return std::nullopt;
}

TestServer::TestServer(Scheme scheme, std::optional<ServerCertificate> certificate) : m_scheme{scheme}
{
    write_routes();
    std::vector<std::string> argv = {"python3",  script_path(),
                                     "--routes", (m_dir / "routes.json").string(),
                                     "--log",    (m_dir / "requests.log").string()};
    if (scheme == Scheme::Https) {
        ServerCertificate const cert = certificate ? *certificate : TestCa::shared_server();
        argv.insert(argv.end(), {"--cert", cert.cert.string(), "--key", cert.key.string()});
    }
    m_process.emplace(ChildProcess::start(argv));
    m_port = read_port(*m_process);
}

void TestServer::write_routes() const
{
    // Replaced in one step, so a request never reads half a file.
    std::filesystem::path const temp = m_dir / "routes.json.new";
    write_file(temp, m_routes.dump());
    std::filesystem::rename(temp, m_dir / "routes.json");
}

void TestServer::route(std::string const& path, Route const& route)
{
    m_routes[path] = to_json(route);
    write_routes();
}

std::string TestServer::url(std::string const& path_and_query) const
{
    return fmt::format("{}://127.0.0.1:{}{}", m_scheme == Scheme::Https ? "https" : "http", m_port, path_and_query);
}

std::vector<LoggedRequest> TestServer::requests() const
{
    std::vector<LoggedRequest> out;
    for (auto const& entry : read_log(m_dir / "requests.log")) {
        LoggedRequest request{entry["method"], entry["path"], entry["query"], {}};
        for (auto const& header : entry["headers"])
            request.headers.emplace_back(header[0], header[1]);
        out.push_back(std::move(request));
    }
    return out;
}

TestProxy::TestProxy(std::uint16_t target_port)
{
    m_process.emplace(ChildProcess::start({"python3", script_path(), "--proxy-to", std::to_string(target_port), "--log",
                                           (m_dir / "connects.log").string()}));
    m_port = read_port(*m_process);
}

std::string TestProxy::url() const
{
    return fmt::format("http://127.0.0.1:{}", m_port);
}

std::vector<std::string> TestProxy::connect_targets() const
{
    std::vector<std::string> out;
    for (auto const& entry : read_log(m_dir / "connects.log"))
        out.push_back(entry["path"]);
    return out;
}

}  // namespace test_support
