// URL parsing: a parsed URL's serialisation is printable ASCII, is put together from its own
// components, parses again to the same URL, and parsing it against any base changes nothing. The
// input is "<url>" or "<base>\0<url>".
#include <string>

#include "fuzz_check.hpp"
#include "shell/url/url.hpp"

namespace {

// The href as the standard's serialiser assembles it from the components.
std::string serialise(shell::ParsedUrl const& url)
{
    std::string out{url.scheme()};
    out += ':';
    if (auto host = url.host()) {
        out += "//";
        if (!url.username().empty() || !url.password().empty()) {
            out += url.username();
            if (!url.password().empty()) {
                out += ':';
                out += url.password();
            }
            out += '@';
        }
        out += *host;
        if (auto port = url.port())
            out += ':' + std::to_string(*port);
    } else if (!url.has_opaque_path() && url.path().starts_with("//")) {
        out += "/.";
    }
    out += url.path();
    if (auto query = url.query()) {
        out += '?';
        out += *query;
    }
    if (auto fragment = url.fragment()) {
        out += '#';
        out += *fragment;
    }
    return out;
}

void check(shell::ParsedUrl const& url, shell::ParsedUrl const* other_base)
{
    std::string const& href = url.href();
    FUZZ_CHECK(fuzz::is_printable_ascii(href));
    FUZZ_CHECK(serialise(url) == href);
    FUZZ_CHECK(!url.scheme().empty());
    for (char c : url.scheme())
        FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
    if (!url.host())
        FUZZ_CHECK(url.username().empty() && url.password().empty() && !url.port());

    auto again = shell::ParsedUrl::parse(href);
    FUZZ_CHECK(again);
    FUZZ_CHECK(again->href() == href);
    FUZZ_CHECK(serialise(*again) == href);
    FUZZ_CHECK(again->origin() == url.origin());
    // An absolute URL ignores the base it is parsed against.
    if (other_base) {
        auto against = shell::ParsedUrl::parse(href, other_base);
        FUZZ_CHECK(against && against->href() == href);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const text = fuzz::as_text(data, size);
    auto const nul = text.find('\0');
    if (nul == std::string_view::npos) {
        if (auto url = shell::ParsedUrl::parse(text))
            check(*url, nullptr);
        return 0;
    }
    auto base = shell::ParsedUrl::parse(text.substr(0, nul));
    if (!base)
        return 0;
    check(*base, nullptr);
    auto url = shell::ParsedUrl::parse(text.substr(nul + 1), &*base);
    if (url)
        check(*url, &*base);
    return 0;
}
