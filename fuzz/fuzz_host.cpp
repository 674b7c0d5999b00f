// Host parsing and domain-to-ASCII: a host that parses serialises to printable ASCII without upper
// case letters (special hosts) and parses again to itself; domain-to-ASCII is idempotent and gives
// lower-case ASCII.
#include "fuzz_check.hpp"
#include "shell/url/host_parser.hpp"
#include "shell/url/url.hpp"

namespace {

bool has_upper(std::string_view text)
{
    for (char c : text)
        if (c >= 'A' && c <= 'Z')
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const input = fuzz::as_text(data, size);
    using shell::url_detail::HostKind;
    using shell::url_detail::parse_host;

    if (auto special = parse_host(input, HostKind::Special)) {
        FUZZ_CHECK(!special->empty());
        FUZZ_CHECK(fuzz::is_printable_ascii(*special));
        FUZZ_CHECK(!has_upper(*special));
        auto again = parse_host(*special, HostKind::Special);
        FUZZ_CHECK(again && *again == *special);
    }
    if (auto opaque = parse_host(input, HostKind::Opaque)) {
        FUZZ_CHECK(fuzz::is_printable_ascii(*opaque));
        auto again = parse_host(*opaque, HostKind::Opaque);
        FUZZ_CHECK(again && *again == *opaque);
    }
    for (bool strict : {false, true}) {
        auto ascii = shell::domain_to_ascii(input, strict);
        if (!ascii)
            continue;
        FUZZ_CHECK(fuzz::is_printable_ascii(*ascii));
        FUZZ_CHECK(!has_upper(*ascii));
        auto again = shell::domain_to_ascii(*ascii, strict);
        FUZZ_CHECK(again && *again == *ascii);
    }
    return 0;
}
