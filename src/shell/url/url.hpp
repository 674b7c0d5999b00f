// Absolute URLs parsed and serialised by the rules of the WHATWG URL Standard.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/base/result.hpp"

namespace shell {

class ParsedUrl {
public:
    // Parses `input` against an optional base URL. Fails with a text naming the input when the
    // standard's basic URL parser returns failure.
    static Result<ParsedUrl> parse(std::string_view input, ParsedUrl const* base = nullptr);

    // Scheme without the ":", always lower case.
    std::string_view scheme() const;
    std::string_view username() const;
    std::string_view password() const;
    // The serialised host (domains in ASCII lower case, IPv6 in brackets); absent when the host is null.
    std::optional<std::string_view> host() const;
    // The port when it is not the scheme's default port.
    std::optional<std::uint16_t> port() const;
    // The serialised path ("/a/b", or the opaque path of e.g. "mailto:x").
    std::string_view path() const;
    // Text after "?" up to the fragment; absent when there is no "?".
    std::optional<std::string_view> query() const;
    // Text after "#"; absent when there is no "#".
    std::optional<std::string_view> fragment() const;
    bool has_opaque_path() const;
    // The whole serialised URL (the "href").
    std::string const& href() const { return m_href; }
    // ASCII serialisation of the URL's origin: "https://host:port", or "null" for an opaque origin.
    std::string origin() const;

    friend bool operator==(ParsedUrl const& a, ParsedUrl const& b) { return a.m_href == b.m_href; }

private:
    friend class UrlParser;
    std::string m_href;
    // Offsets into m_href.
    std::uint32_t m_scheme_end{0};  // position of ":"
    std::uint32_t m_username_begin{0}, m_username_end{0};
    std::uint32_t m_password_begin{0}, m_password_end{0};
    std::uint32_t m_host_begin{0}, m_host_end{0};
    bool m_has_host{false};
    std::optional<std::uint16_t> m_port;
    std::uint32_t m_path_begin{0}, m_path_end{0};
    std::optional<std::uint32_t> m_query_begin;     // first byte after "?"
    std::optional<std::uint32_t> m_fragment_begin;  // first byte after "#"
    bool m_opaque_path{false};
};

// The standard's "domain to ASCII" (UTS #46 through ICU). `be_strict` as in the standard.
Result<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

}  // namespace shell
