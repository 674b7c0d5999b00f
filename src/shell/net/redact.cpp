#include "shell/net/redact.hpp"

#include <array>
#include <cstddef>
#include <optional>

namespace shell::http {

namespace {

constexpr std::string_view kSeparator = "://";
// Schemes whose URLs have an authority even without slashes ("https:u:p@host" is a valid URL). File
// URLs carry no user information.
constexpr std::array<std::string_view, 5> kSpecialSchemes = {"ftp", "http", "https", "ws", "wss"};

bool is_scheme_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

bool is_special_scheme(std::string_view scheme)
{
    for (std::string_view const special : kSpecialSchemes) {
        if (scheme.size() != special.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < scheme.size() && same; ++i) {
            char c = scheme[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            same = c == special[i];
        }
        if (same)
            return true;
    }
    return false;
}

// Where the scheme that ends at `colon` starts, looking back no further than `floor`.
std::size_t scheme_start(std::string_view text, std::size_t colon, std::size_t floor)
{
    std::size_t start = colon;
    while (start > floor && is_scheme_char(text[start - 1]))
        --start;
    return start;
}

struct UrlStart {
    std::size_t start;  // first character of the scheme
    std::size_t colon;  // the ":" after the scheme
};

// The first URL that begins at or after `from`.
std::optional<UrlStart> find_url(std::string_view text, std::size_t from)
{
    for (std::size_t colon = text.find(':', from); colon != std::string_view::npos; colon = text.find(':', colon + 1)) {
        std::size_t const start = scheme_start(text, colon, from);
        if (text.substr(colon).starts_with(kSeparator) || is_special_scheme(text.substr(start, colon - start)))
            return UrlStart{start, colon};
    }
    return std::nullopt;
}

// Where the authority of the URL whose scheme ends at `colon` begins: past the slashes (either way).
std::size_t authority_start(std::string_view text, std::size_t colon)
{
    std::size_t start = colon + 1;
    while (start < text.size() && (text[start] == '/' || text[start] == '\\'))
        ++start;
    return start;
}

enum class Rest { Kept, Dropped };

// Appends the URL `url` (its scheme ending at `colon`) without its secrets. Dropped: a query or
// fragment began, so nothing after it may be shown.
Rest append_redacted(std::string& out, std::string_view url, std::size_t colon)
{
    std::size_t const start = authority_start(url, colon);
    out += url.substr(0, start);
    std::string_view rest = url.substr(start);

    std::size_t const authority_end = rest.find_first_of("/\\");
    std::string_view host = rest.substr(0, authority_end);
    std::string_view const path =
        authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);

    if (std::size_t const at = host.rfind('@'); at != std::string_view::npos) {
        // With a "?" or "#" before the "@", either side could be the secret: show neither.
        if (host.find_first_of("?#") < at)
            return Rest::Dropped;
        host.remove_prefix(at + 1);
    }
    if (std::size_t const secret = host.find_first_of("?#"); secret != std::string_view::npos) {
        out += host.substr(0, secret);
        return Rest::Dropped;
    }
    out += host;
    if (std::size_t const secret = path.find_first_of("?#"); secret != std::string_view::npos) {
        out += path.substr(0, secret);
        return Rest::Dropped;
    }
    out += path;
    return Rest::Kept;
}

}  // namespace

std::string redact_url(std::string_view url)
{
    if (!find_url(url, 0))
        return std::string{url.substr(0, url.find_first_of("?#"))};
    return redact_urls_in(url);
}

std::string redact_urls_in(std::string_view text)
{
    std::optional<UrlStart> url = find_url(text, 0);
    if (!url)
        return std::string{text};
    std::string out{text.substr(0, url->start)};
    while (url) {
        // This URL runs up to the scheme of the next one. What looks like a scheme inside its user
        // information ("h://user:ws:pw@host") starts no URL: the next one is looked for only after the
        // last "@" before the authority ends.
        std::size_t const start = authority_start(text, url->colon);
        std::string_view const authority = text.substr(start, text.find_first_of("/\\", start) - start);
        std::size_t search_from = url->colon + 1;
        if (std::size_t const at = authority.rfind('@'); at != std::string_view::npos)
            search_from = start + at + 1;
        std::optional<UrlStart> const next = find_url(text, search_from);
        std::size_t const end = next ? next->start : text.size();
        std::string_view const current = text.substr(url->start, end - url->start);
        if (append_redacted(out, current, url->colon - url->start) == Rest::Dropped)
            break;
        url = next;
    }
    return out;
}

}  // namespace shell::http
