// The basic URL parser: a state machine over the input's bytes that builds a URL record, which is
// then serialised once into ParsedUrl's text with offsets of its parts.
#include <cstddef>
#include <limits>

#include <fmt/format.h>

#include "shell/base/text_encoding.hpp"
#include "shell/url/host_parser.hpp"
#include "shell/url/percent_encoding.hpp"
#include "shell/url/url.hpp"

namespace shell {
namespace {

using url_detail::append_encoded;
using url_detail::EncodeSet;

constexpr int kEof = -1;

enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

// The parts of a URL while it is being parsed. `path` holds the serialised path: "/" before each
// segment, or the opaque path as it is.
struct UrlRecord {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    std::string path;
    bool opaque_path{false};
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

bool is_ascii_alpha(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(int c)
{
    return c >= '0' && c <= '9';
}
char to_lower(int c)
{
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

std::optional<std::uint16_t> default_port(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws") {
        return 80;
    }
    if (scheme == "https" || scheme == "wss") {
        return 443;
    }
    if (scheme == "ftp") {
        return 21;
    }
    return std::nullopt;
}

bool is_special_scheme(std::string_view scheme)
{
    return scheme == "file" || default_port(scheme).has_value();
}

bool is_windows_drive_letter(std::string_view text)
{
    return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text)
{
    return is_windows_drive_letter(text) && text[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view text)
{
    if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) {
        return false;
    }
    return text.size() == 2 || text[2] == '/' || text[2] == '\\' || text[2] == '?' || text[2] == '#';
}

bool equals_ignoring_case(std::string_view text, std::string_view lower)
{
    if (text.size() != lower.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (to_lower(static_cast<unsigned char>(text[i])) != lower[i]) {
            return false;
        }
    }
    return true;
}

bool is_single_dot_segment(std::string_view segment)
{
    return segment == "." || equals_ignoring_case(segment, "%2e");
}

bool is_double_dot_segment(std::string_view segment)
{
    return segment == ".." || equals_ignoring_case(segment, ".%2e") || equals_ignoring_case(segment, "%2e.") ||
           equals_ignoring_case(segment, "%2e%2e");
}

// The first segment of a serialised (non-opaque) path.
std::string_view first_segment(std::string_view path)
{
    if (path.empty()) {
        return {};
    }
    auto const slash = path.find('/', 1);
    return path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
}

void shorten_path(UrlRecord& url)
{
    bool const single_segment = !url.path.empty() && url.path.find('/', 1) == std::string::npos;
    if (url.scheme == "file" && single_segment && is_normalized_windows_drive_letter(first_segment(url.path))) {
        return;
    }
    auto const slash = url.path.rfind('/');
    if (slash != std::string::npos) {
        url.path.resize(slash);
    }
}

bool is_c0_or_space(char c)
{
    return static_cast<unsigned char>(c) <= 0x20;
}
bool is_tab_or_newline(char c)
{
    return c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

class UrlParser {
public:
    static Result<ParsedUrl> parse(std::string_view raw, ParsedUrl const* base);

private:
    static ParsedUrl serialise(UrlRecord const& url);
};

Result<ParsedUrl> ParsedUrl::parse(std::string_view input, ParsedUrl const* base)
{
    return UrlParser::parse(input, base);
}

Result<ParsedUrl> UrlParser::parse(std::string_view raw, ParsedUrl const* base)
{
    auto failure = [raw]() { return fail(fmt::format("invalid URL: \"{}\"", raw)); };

    // Leading and trailing C0 controls and spaces go, tabs and newlines anywhere go, and ill-formed
    // UTF-8 reads as U+FFFD. A copy is made only when one of the last two is needed.
    std::string_view input = raw;
    while (!input.empty() && is_c0_or_space(input.front())) {
        input.remove_prefix(1);
    }
    while (!input.empty() && is_c0_or_space(input.back())) {
        input.remove_suffix(1);
    }
    std::string cleaned;
    if (repair_utf8(input, cleaned)) {
        input = cleaned;
    }
    if (input.find_first_of("\t\n\r") != std::string_view::npos) {
        std::string without;
        without.reserve(input.size());
        for (char c : input) {
            if (!is_tab_or_newline(c)) {
                without.push_back(c);
            }
        }
        cleaned = std::move(without);
        input = cleaned;
    }

    UrlRecord url;
    State state = State::SchemeStart;
    std::string buffer;
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;
    bool special = false;
    auto const size = static_cast<std::ptrdiff_t>(input.size());
    auto at = [&input, size](std::ptrdiff_t i) {
        return i >= 0 && i < size ? static_cast<int>(static_cast<unsigned char>(input[static_cast<std::size_t>(i)]))
                                  : kEof;
    };
    auto copy_authority_from_base = [&url, base]() {
        url.username = base->username();
        url.password = base->password();
        auto const host = base->host();
        url.host = host ? std::optional<std::string>{std::string{*host}} : std::nullopt;
        url.port = base->port();
    };
    auto copy_query_from_base = [&url, base]() {
        auto const query = base->query();
        url.query = query ? std::optional<std::string>{std::string{*query}} : std::nullopt;
    };

    for (std::ptrdiff_t pointer = 0;; ++pointer) {
        int const c = at(pointer);
        switch (state) {
        case State::SchemeStart:
            if (is_ascii_alpha(c)) {
                buffer.push_back(to_lower(c));
                state = State::Scheme;
            } else {
                state = State::NoScheme;
                --pointer;
            }
            break;

        case State::Scheme:
            if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
                buffer.push_back(to_lower(c));
            } else if (c == ':') {
                url.scheme = buffer;
                buffer.clear();
                special = is_special_scheme(url.scheme);
                if (url.scheme == "file") {
                    state = State::File;
                } else if (special && base != nullptr && base->scheme() == url.scheme) {
                    state = State::SpecialRelativeOrAuthority;
                } else if (special) {
                    state = State::SpecialAuthoritySlashes;
                } else if (at(pointer + 1) == '/') {
                    state = State::PathOrAuthority;
                    ++pointer;
                } else {
                    url.opaque_path = true;
                    state = State::OpaquePath;
                }
            } else {
                buffer.clear();
                state = State::NoScheme;
                pointer = -1;
            }
            break;

        case State::NoScheme:
            if (base == nullptr || (base->has_opaque_path() && c != '#')) {
                return failure();
            }
            if (base->has_opaque_path()) {
                url.scheme = base->scheme();
                special = is_special_scheme(url.scheme);
                url.path = base->path();
                url.opaque_path = true;
                copy_query_from_base();
                url.fragment.emplace();
                state = State::Fragment;
            } else if (base->scheme() != "file") {
                state = State::Relative;
                --pointer;
            } else {
                state = State::File;
                --pointer;
            }
            break;

        case State::SpecialRelativeOrAuthority:
            if (c == '/' && at(pointer + 1) == '/') {
                state = State::SpecialAuthorityIgnoreSlashes;
                ++pointer;
            } else {
                state = State::Relative;
                --pointer;
            }
            break;

        case State::PathOrAuthority:
            if (c == '/') {
                state = State::Authority;
            } else {
                state = State::Path;
                --pointer;
            }
            break;

        case State::Relative:
            url.scheme = base->scheme();
            special = is_special_scheme(url.scheme);
            if (c == '/' || (special && c == '\\')) {
                state = State::RelativeSlash;
            } else {
                copy_authority_from_base();
                url.path = base->path();
                copy_query_from_base();
                if (c == '?') {
                    url.query.emplace();
                    state = State::Query;
                } else if (c == '#') {
                    url.fragment.emplace();
                    state = State::Fragment;
                } else if (c != kEof) {
                    url.query.reset();
                    shorten_path(url);
                    state = State::Path;
                    --pointer;
                }
            }
            break;

        case State::RelativeSlash:
            if (special && (c == '/' || c == '\\')) {
                state = State::SpecialAuthorityIgnoreSlashes;
            } else if (c == '/') {
                state = State::Authority;
            } else {
                copy_authority_from_base();
                state = State::Path;
                --pointer;
            }
            break;

        case State::SpecialAuthoritySlashes:
            state = State::SpecialAuthorityIgnoreSlashes;
            if (c == '/' && at(pointer + 1) == '/') {
                ++pointer;
            } else {
                --pointer;
            }
            break;

        case State::SpecialAuthorityIgnoreSlashes:
            if (c != '/' && c != '\\') {
                state = State::Authority;
                --pointer;
            }
            break;

        case State::Authority:
            if (c == '@') {
                if (at_sign_seen) {
                    buffer.insert(0, "%40");
                }
                at_sign_seen = true;
                for (char b : buffer) {
                    if (b == ':' && !password_token_seen) {
                        password_token_seen = true;
                        continue;
                    }
                    append_encoded(password_token_seen ? url.password : url.username, b, EncodeSet::Userinfo);
                }
                buffer.clear();
            } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                if (at_sign_seen && buffer.empty()) {
                    return failure();
                }
                pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                buffer.clear();
                state = State::Host;
            } else {
                buffer.push_back(static_cast<char>(c));
            }
            break;

        case State::Host:
            if (c == ':' && !inside_brackets) {
                if (buffer.empty()) {
                    return failure();
                }
                url.host = url_detail::parse_host(buffer, special ? url_detail::HostKind::Special
                                                                  : url_detail::HostKind::Opaque);
                if (!url.host) {
                    return failure();
                }
                buffer.clear();
                state = State::Port;
            } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                --pointer;
                if (special && buffer.empty()) {
                    return failure();
                }
                url.host = url_detail::parse_host(buffer, special ? url_detail::HostKind::Special
                                                                  : url_detail::HostKind::Opaque);
                if (!url.host) {
                    return failure();
                }
                buffer.clear();
                state = State::PathStart;
            } else {
                if (c == '[') {
                    inside_brackets = true;
                } else if (c == ']') {
                    inside_brackets = false;
                }
                buffer.push_back(static_cast<char>(c));
            }
            break;

        case State::Port:
            if (is_ascii_digit(c)) {
                buffer.push_back(static_cast<char>(c));
            } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                if (!buffer.empty()) {
                    std::uint32_t port = 0;
                    for (char d : buffer) {
                        port = port * 10 + static_cast<std::uint32_t>(d - '0');
                        if (port > std::numeric_limits<std::uint16_t>::max()) {
                            return failure();
                        }
                    }
                    if (default_port(url.scheme) == port) {
                        url.port.reset();
                    } else {
                        url.port = static_cast<std::uint16_t>(port);
                    }
                    buffer.clear();
                }
                state = State::PathStart;
                --pointer;
            } else {
                return failure();
            }
            break;

        case State::File:
            url.scheme = "file";
            special = true;
            url.host.emplace();
            if (c == '/' || c == '\\') {
                state = State::FileSlash;
            } else if (base != nullptr && base->scheme() == "file") {
                auto const host = base->host();
                url.host = host ? std::optional<std::string>{std::string{*host}} : std::nullopt;
                url.path = base->path();
                copy_query_from_base();
                if (c == '?') {
                    url.query.emplace();
                    state = State::Query;
                } else if (c == '#') {
                    url.fragment.emplace();
                    state = State::Fragment;
                } else if (c != kEof) {
                    url.query.reset();
                    if (!starts_with_windows_drive_letter(input.substr(static_cast<std::size_t>(pointer)))) {
                        shorten_path(url);
                    } else {
                        url.path.clear();
                    }
                    state = State::Path;
                    --pointer;
                }
            } else {
                state = State::Path;
                --pointer;
            }
            break;

        case State::FileSlash:
            if (c == '/' || c == '\\') {
                state = State::FileHost;
            } else {
                if (base != nullptr && base->scheme() == "file") {
                    auto const host = base->host();
                    url.host = host ? std::optional<std::string>{std::string{*host}} : std::nullopt;
                    std::string_view const base_drive = first_segment(base->path());
                    if (!starts_with_windows_drive_letter(input.substr(static_cast<std::size_t>(pointer))) &&
                        !base->has_opaque_path() && is_normalized_windows_drive_letter(base_drive)) {
                        url.path.push_back('/');
                        url.path.append(base_drive);
                    }
                }
                state = State::Path;
                --pointer;
            }
            break;

        case State::FileHost:
            if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                --pointer;
                if (is_windows_drive_letter(buffer)) {
                    // Kept in the buffer: "file://C|/" names a drive, not a host.
                    state = State::Path;
                } else if (buffer.empty()) {
                    url.host.emplace();
                    state = State::PathStart;
                } else {
                    url.host = url_detail::parse_host(buffer, url_detail::HostKind::Special);
                    if (!url.host) {
                        return failure();
                    }
                    if (*url.host == "localhost") {
                        url.host->clear();
                    }
                    buffer.clear();
                    state = State::PathStart;
                }
            } else {
                buffer.push_back(static_cast<char>(c));
            }
            break;

        case State::PathStart:
            if (special) {
                state = State::Path;
                if (c != '/' && c != '\\') {
                    --pointer;
                }
            } else if (c == '?') {
                url.query.emplace();
                state = State::Query;
            } else if (c == '#') {
                url.fragment.emplace();
                state = State::Fragment;
            } else if (c != kEof) {
                state = State::Path;
                if (c != '/') {
                    --pointer;
                }
            }
            break;

        case State::Path: {
            bool const slash = c == '/' || (special && c == '\\');
            if (c == kEof || slash || c == '?' || c == '#') {
                if (is_double_dot_segment(buffer)) {
                    shorten_path(url);
                    if (!slash) {
                        url.path.push_back('/');
                    }
                } else if (is_single_dot_segment(buffer)) {
                    if (!slash) {
                        url.path.push_back('/');
                    }
                } else {
                    if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) {
                        buffer[1] = ':';
                    }
                    url.path.push_back('/');
                    url.path.append(buffer);
                }
                buffer.clear();
                if (c == '?') {
                    url.query.emplace();
                    state = State::Query;
                } else if (c == '#') {
                    url.fragment.emplace();
                    state = State::Fragment;
                }
            } else {
                append_encoded(buffer, static_cast<char>(c), EncodeSet::Path);
            }
            break;
        }

        case State::OpaquePath:
            if (c == '?') {
                url.query.emplace();
                state = State::Query;
            } else if (c == '#') {
                url.fragment.emplace();
                state = State::Fragment;
            } else if (c == ' ') {
                // A space right before the query or fragment is encoded so it cannot be trimmed away
                // when the URL is parsed again.
                int const next = at(pointer + 1);
                url.path.append(next == '?' || next == '#' ? "%20" : " ");
            } else if (c != kEof) {
                append_encoded(url.path, static_cast<char>(c), EncodeSet::C0Control);
            }
            break;

        case State::Query:
            if (c == '#') {
                url.fragment.emplace();
                state = State::Fragment;
            } else if (c != kEof) {
                append_encoded(*url.query, static_cast<char>(c), special ? EncodeSet::SpecialQuery : EncodeSet::Query);
            }
            break;

        case State::Fragment:
            if (c != kEof) {
                append_encoded(*url.fragment, static_cast<char>(c), EncodeSet::Fragment);
            }
            break;
        }
        if (pointer >= size) {
            break;
        }
    }

    std::size_t const total = url.scheme.size() + url.username.size() + url.password.size() +
                              (url.host ? url.host->size() : 0) + url.path.size() +
                              (url.query ? url.query->size() : 0) + (url.fragment ? url.fragment->size() : 0) + 16;
    if (total > std::numeric_limits<std::uint32_t>::max()) {
        return fail("URL too long");
    }
    return serialise(url);
}

ParsedUrl UrlParser::serialise(UrlRecord const& url)
{
    ParsedUrl out;
    std::string& href = out.m_href;
    href.reserve(url.scheme.size() + url.username.size() + url.password.size() + (url.host ? url.host->size() : 0) +
                 url.path.size() + (url.query ? url.query->size() : 0) + (url.fragment ? url.fragment->size() : 0) +
                 16);
    auto here = [&href]() { return static_cast<std::uint32_t>(href.size()); };

    href.append(url.scheme);
    out.m_scheme_end = here();
    href.push_back(':');
    if (url.host) {
        href.append("//");
        out.m_username_begin = out.m_username_end = here();
        if (!url.username.empty() || !url.password.empty()) {
            href.append(url.username);
            out.m_username_end = here();
            if (!url.password.empty()) {
                href.push_back(':');
                out.m_password_begin = here();
                href.append(url.password);
            }
            out.m_password_end = here();
            if (url.password.empty()) {
                out.m_password_begin = out.m_password_end;
            }
            href.push_back('@');
        } else {
            out.m_password_begin = out.m_password_end = here();
        }
        out.m_has_host = true;
        out.m_host_begin = here();
        href.append(*url.host);
        out.m_host_end = here();
        if (url.port) {
            href.push_back(':');
            href.append(std::to_string(*url.port));
        }
        out.m_port = url.port;
    } else {
        out.m_username_begin = out.m_username_end = out.m_password_begin = out.m_password_end = here();
        out.m_host_begin = out.m_host_end = here();
        if (!url.opaque_path && url.path.size() > 1 && url.path[0] == '/' && url.path[1] == '/') {
            // Without the "/." the path's empty first segment would read back as a host.
            href.append("/.");
        }
    }
    out.m_path_begin = here();
    href.append(url.path);
    out.m_path_end = here();
    out.m_opaque_path = url.opaque_path;
    if (url.query) {
        href.push_back('?');
        out.m_query_begin = here();
        href.append(*url.query);
    }
    if (url.fragment) {
        href.push_back('#');
        out.m_fragment_begin = here();
        href.append(*url.fragment);
    }
    return out;
}

}  // namespace shell
