#include "shell/net/redact.hpp"

#include <cctype>
#include <cstddef>

namespace shell::http {

namespace {

bool is_scheme_char(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Where a URL embedded in prose ends: at white space, a quotation mark or an angle bracket.
bool ends_embedded_url(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'' || c == '<' || c == '>';
}

}  // namespace

std::string redact_url(std::string_view url)
{
    std::size_t const scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) {
        // Not an absolute URL: keep only what precedes a query or fragment.
        return std::string{url.substr(0, url.find_first_of("?#"))};
    }
    std::string_view const scheme = url.substr(0, scheme_end + 3);
    std::string_view rest = url.substr(scheme_end + 3);
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::size_t const authority_end = rest.find_first_of("/\\");
    std::string_view const authority = rest.substr(0, authority_end);
    std::string_view const path = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
    std::size_t const at = authority.rfind('@');
    std::string_view const host = at == std::string_view::npos ? authority : authority.substr(at + 1);
    std::string out{scheme};
    out += host;
    out += path;
    return out;
}

std::string redact_urls_in(std::string_view text)
{
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        std::size_t const marker = text.find("://", pos);
        if (marker == std::string_view::npos)
            break;
        std::size_t start = marker;
        while (start > pos && is_scheme_char(text[start - 1]))
            --start;
        std::size_t end = marker + 3;
        while (end < text.size() && !ends_embedded_url(text[end]))
            ++end;
        out += text.substr(pos, start - pos);
        out += redact_url(text.substr(start, end - start));
        pos = end;
    }
    out += text.substr(pos);
    return out;
}

}  // namespace shell::http
