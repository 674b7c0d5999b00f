// URL patterns in the constructor-string form ("https://chat.example.com/*"), compiled once and
// matched against parsed URLs.
//
// Supported: a scheme followed by "//" (or by the host directly for special schemes), a host
// (name, IPv4 or bracketed IPv6), an optional port, pathname, search and hash; each component is
// literal text with "*" wildcards and "\" escapes. Patterns that use groups ("(...)", "{...}"),
// named groups (":name"), modifiers ("?", "+", "*" after a wildcard), user names or passwords,
// opaque paths or a relative form fail to compile, so they can never match by accident.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "shell/base/result.hpp"
#include "shell/url/url.hpp"

namespace shell::acl {

class UrlPattern {
public:
    // How absent components are filled in after the constructor string is parsed.
    enum class Defaults {
        // Only the URL Pattern standard's own defaults: absent components match anything,
        // a host without a port gets the empty port (the scheme's default port only).
        Standard,
        // As Standard, and besides an absent or empty search or hash, and an absent, empty or "/"
        // pathname, match anything: the form used for remote grants of the command-access list.
        AnyPathSearchHash,
    };

    static Result<UrlPattern> compile(std::string_view constructor_string, Defaults defaults = Defaults::Standard);

    bool matches(ParsedUrl const& url) const;
    // Parses `url` first; a text that does not parse as a URL matches nothing.
    bool matches(std::string_view url) const;

    std::string const& text() const { return m_text; }

    // A compiled component: literal runs and "*" wildcards, matched against the whole value.
    struct Piece {
        bool wildcard{false};
        std::string literal;
    };
    using Component = std::vector<Piece>;

private:
    UrlPattern() = default;
    std::string m_text;
    Component m_protocol, m_username, m_password, m_hostname, m_port, m_pathname, m_search, m_hash;
};

}  // namespace shell::acl
