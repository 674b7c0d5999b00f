// ParsedUrl's accessors over its serialised text, and its origin.
#include "shell/url/url.hpp"

namespace shell {

std::string_view ParsedUrl::scheme() const
{
    return std::string_view{m_href}.substr(0, m_scheme_end);
}

std::string_view ParsedUrl::username() const
{
    return std::string_view{m_href}.substr(m_username_begin, m_username_end - m_username_begin);
}

std::string_view ParsedUrl::password() const
{
    return std::string_view{m_href}.substr(m_password_begin, m_password_end - m_password_begin);
}

std::optional<std::string_view> ParsedUrl::host() const
{
    if (!m_has_host) {
        return std::nullopt;
    }
    return std::string_view{m_href}.substr(m_host_begin, m_host_end - m_host_begin);
}

std::optional<std::uint16_t> ParsedUrl::port() const
{
    return m_port;
}

std::string_view ParsedUrl::path() const
{
    return std::string_view{m_href}.substr(m_path_begin, m_path_end - m_path_begin);
}

std::optional<std::string_view> ParsedUrl::query() const
{
    if (!m_query_begin) {
        return std::nullopt;
    }
    std::size_t const end = m_fragment_begin ? *m_fragment_begin - 1 : m_href.size();
    return std::string_view{m_href}.substr(*m_query_begin, end - *m_query_begin);
}

std::optional<std::string_view> ParsedUrl::fragment() const
{
    if (!m_fragment_begin) {
        return std::nullopt;
    }
    return std::string_view{m_href}.substr(*m_fragment_begin);
}

bool ParsedUrl::has_opaque_path() const
{
    return m_opaque_path;
}

std::string ParsedUrl::origin() const
{
    std::string_view const s = scheme();
    if (s == "blob") {
        // A blob URL's origin is that of the http(s) URL its path names.
        auto const inner = parse(path());
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) {
            return inner->origin();
        }
        return "null";
    }
    if (s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp") {
        std::string out{s};
        out.append("://");
        out.append(*host());
        if (m_port) {
            out.push_back(':');
            out.append(std::to_string(*m_port));
        }
        return out;
    }
    return "null";
}

}  // namespace shell
