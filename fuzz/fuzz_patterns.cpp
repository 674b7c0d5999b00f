// URL patterns and globs. A glob made of escaped characters matches exactly its text, and one with a
// "*" after them matches every text that starts so. A URL pattern that compiles compiles again from
// its own text and decides alike for a parsed URL and its text; a pattern that is a URL's own serialisation (no
// wildcard, no escape) matches that URL. The input is "<pattern>\n<url or text>".
#include <string>

#include "fuzz_check.hpp"
#include "shell/acl/glob_pattern.hpp"
#include "shell/acl/url_pattern.hpp"

namespace {

std::string escaped(std::string_view text)
{
    std::string out;
    for (char c : text) {
        out += '\\';
        out += c;
    }
    return out;
}

void check_glob(std::string_view pattern, std::string_view text)
{
    if (auto glob = shell::acl::GlobPattern::compile(pattern)) {
        auto again = shell::acl::GlobPattern::compile(glob->text());
        FUZZ_CHECK(again && again->matches(text) == glob->matches(text));
    }
    if (text.find('\0') != std::string_view::npos)
        return;
    auto literal = shell::acl::GlobPattern::compile(escaped(text));
    FUZZ_CHECK(literal);
    FUZZ_CHECK(literal->matches(text));
    FUZZ_CHECK(!literal->matches(std::string{text} + "x"));
    auto star = shell::acl::GlobPattern::compile("*");
    FUZZ_CHECK(star && star->matches(text));
    auto prefix = shell::acl::GlobPattern::compile(escaped(pattern.substr(0, pattern.find('\0'))) + "*");
    FUZZ_CHECK(prefix);
    FUZZ_CHECK(prefix->matches(std::string{pattern.substr(0, pattern.find('\0'))} + std::string{text}));
}

void check_url_pattern(std::string_view pattern_text, std::string_view url_text,
                       shell::acl::UrlPattern::Defaults defaults)
{
    auto pattern = shell::acl::UrlPattern::compile(pattern_text, defaults);
    if (!pattern)
        return;
    auto again = shell::acl::UrlPattern::compile(pattern->text(), defaults);
    FUZZ_CHECK(again);
    if (auto url = shell::ParsedUrl::parse(url_text)) {
        bool const decided = pattern->matches(*url);
        FUZZ_CHECK(pattern->matches(url->href()) == decided);
        FUZZ_CHECK(again->matches(*url) == decided);
    } else {
        FUZZ_CHECK(!pattern->matches(url_text));
    }
    // Only a pattern that is already a URL's serialisation: a URL parser reads more forms than a
    // pattern does ("ftp:/host" and "ws:///host" give a host to the one and a path to the other).
    if (pattern_text.find_first_of("*\\") != std::string_view::npos)
        return;
    auto self = shell::ParsedUrl::parse(pattern_text);
    if (self && self->href() == pattern_text && self->username().empty() && self->password().empty())
        FUZZ_CHECK(pattern->matches(*self));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto const [pattern, text] = fuzz::split_once(fuzz::as_text(data, size), '\n');
    check_glob(pattern, text);
    check_url_pattern(pattern, text, shell::acl::UrlPattern::Defaults::Standard);
    check_url_pattern(pattern, text, shell::acl::UrlPattern::Defaults::AnyPathSearchHash);
    return 0;
}
