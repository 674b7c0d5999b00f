// File naming and the file-link test. A save name, and each numbered form of it, never holds "/" or
// NUL, fits 255 bytes, is well-formed UTF-8, and is neither empty, "." nor "..". The file-link test
// accepts only https links of the service or SharePoint hosts.
// The input is "<Content-Disposition>\n<URL path>", or "\n<URL path>" for no header; after a NUL the
// rest is a whole URL for the file-link test.
#include <optional>

#include "context/build_constants.hpp"
#include "file_download/file_link.hpp"
#include "file_download/file_name.hpp"
#include "file_download/numbered.hpp"
#include "fuzz_check.hpp"
#include "shell/url/url.hpp"

namespace {

void check_name(std::string_view name)
{
    FUZZ_CHECK(!name.empty());
    FUZZ_CHECK(name != "." && name != "..");
    FUZZ_CHECK(name.size() <= 255);
    FUZZ_CHECK(name.find('/') == std::string_view::npos);
    FUZZ_CHECK(name.find('\0') == std::string_view::npos);
    FUZZ_CHECK(fuzz::is_valid_utf8(name));
}

bool is_domain_or_below(std::string_view host, std::string_view domain)
{
    return host == domain ||
           (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.');
}

void check_link(std::string_view text)
{
    auto url = shell::ParsedUrl::parse(text);
    if (!url)
        return;
    if (!file_download::is_file_download(url->scheme(), url->host(), url->path(), url->query()))
        return;
    FUZZ_CHECK(url->scheme() == "https");
    FUZZ_CHECK(url->host());
    FUZZ_CHECK(is_domain_or_below(*url->host(), build_constants::service_domain) ||
               is_domain_or_below(*url->host(), build_constants::sharepoint_domain));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto const [naming, link] = fuzz::split_once(fuzz::as_text(data, size), '\0');
    check_link(link);

    auto const [header, path] = fuzz::split_once(naming, '\n');
    std::optional<std::string_view> const disposition =
        header.empty() ? std::nullopt : std::optional<std::string_view>{header};
    std::string const name = file_download::file_name(disposition, path);
    check_name(name);
    for (std::uint32_t n : {2u, 10u, file_download::MAX_NUMBER_SUFFIX})
        check_name(file_download::numbered(name, n));

    std::string const sanitized = file_download::sanitize(file_download::percent_decode(naming));
    FUZZ_CHECK(fuzz::is_valid_utf8(sanitized));
    return 0;
}
