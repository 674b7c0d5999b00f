// Which new-window links are file links.
#include "file_download/file_link.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "context/build_constants.hpp"

namespace {

// Hosts are written with placeholders so the table follows the build's domains:
// "@S" is the service domain, "@U" the same in upper case, "@P" the SharePoint domain.
struct LinkCase {
    std::string_view name;
    std::string_view scheme;
    std::optional<std::string_view> host;
    std::string_view path;
    std::optional<std::string_view> query;
    bool expected;
};

std::string expand(std::string_view host)
{
    std::string out;
    for (std::size_t i = 0; i < host.size(); ++i) {
        if (host[i] == '@' && i + 1 < host.size() && host[i + 1] == 'S') {
            out += build_constants::service_domain;
            ++i;
        } else if (host[i] == '@' && i + 1 < host.size() && host[i + 1] == 'U') {
            for (char c : build_constants::service_domain)
                out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
            ++i;
        } else if (host[i] == '@' && i + 1 < host.size() && host[i + 1] == 'P') {
            out += build_constants::sharepoint_domain;
            ++i;
        } else {
            out += host[i];
        }
    }
    return out;
}

constexpr auto kNone = std::nullopt;

constexpr LinkCase kCases[] = {
    {"service_apex", "https", "@S", "/api/files/abc", "sig=x", true},
    {"service_subdomain_later_sig", "https", "files.@S", "/api/files/abc", "a=1&sig=2", true},
    {"http_scheme", "http", "@S", "/api/files/abc", "sig=x", false},
    {"no_host", "https", kNone, "/api/files/abc", "sig=x", false},
    {"bare_prefix", "https", "@S", "/api/files/", "sig=x", true},
    {"prefix_without_slash", "https", "@S", "/api/files", "sig=x", false},
    {"prefix_case_sensitive", "https", "@S", "/API/files/abc", "sig=x", false},
    {"file_download_endpoint", "https", "@S", "/api/file-download", "sig=1", true},
    {"file_download_endpoint_trailing_slash", "https", "@S", "/api/file-download/", "sig=1", false},
    {"file_download_endpoint_longer", "https", "@S", "/api/file-downloads", "sig=1", false},
    {"no_query", "https", "@S", "/api/files/abc", kNone, false},
    {"empty_path", "https", "@S", "", "sig=x", false},
    {"empty_query", "https", "@S", "/api/files/abc", "", false},
    {"key_without_equals", "https", "@S", "/api/files/abc", "sig", true},
    {"empty_value", "https", "@S", "/api/files/abc", "sig=", true},
    {"empty_first_segment", "https", "@S", "/api/files/abc", "&sig", true},
    {"empty_segments_around", "https", "@S", "/api/files/abc", "a&&sig&", true},
    {"value_with_equals", "https", "@S", "/api/files/abc", "sig=1=2", true},
    {"longer_key", "https", "@S", "/api/files/abc", "sigx=1", false},
    {"key_upper_case", "https", "@S", "/api/files/abc", "SIG=1", false},
    {"sig_as_value", "https", "@S", "/api/files/abc", "x=sig", false},
    {"encoded_key_not_decoded", "https", "@S", "/api/files/abc", "%73ig=1", false},
    {"plus_not_blank", "https", "@S", "/api/files/abc", "sig+=1", false},
    {"host_suffix_without_dot", "https", "evil@S", "/api/files/abc", "sig=x", false},
    // Nothing needs to stand before the dot (the navigation guard's subdomain test wants a label there).
    {"service_bare_dot", "https", ".@S", "/api/files/abc", "sig=x", true},
    {"host_upper_case", "https", "files.@U", "/api/files/abc", "sig=x", false},
    {"host_trailing_dot", "https", "@S.", "/api/files/abc", "sig=x", false},
    {"service_domain_as_subdomain_of_other", "https", "@S.example.com", "/api/files/abc", "sig=x", false},
    {"sharepoint_layouts", "https", "contoso.@P", "/sites/a/_layouts/15/download.aspx", kNone, true},
    {"sharepoint_case_insensitive_ending", "https", "contoso.@P", "/Sites/A/Download.ASPX", "anything", true},
    {"sharepoint_whole_path", "https", "contoso.@P", "/download.aspx", kNone, true},
    {"sharepoint_trailing_slash", "https", "contoso.@P", "/sites/a/download.aspx/", kNone, false},
    {"sharepoint_bare_domain", "https", "@P", "/download.aspx", kNone, false},
    {"sharepoint_suffix_without_dot", "https", "evil@P", "/download.aspx", kNone, false},
    {"sharepoint_bare_dot", "https", ".@P", "/download.aspx", kNone, true},
    {"sharepoint_empty_path", "https", "contoso.@P", "", kNone, false},
    {"sharepoint_http", "http", "contoso.@P", "/download.aspx", kNone, false},
    {"sharepoint_host_service_path", "https", "contoso.@P", "/api/files/abc", "sig=x", false},
    {"sharepoint_ending_without_slash", "https", "contoso.@P", "/xdownload.aspx", kNone, false},
    {"other_host", "https", "example.com", "/api/files/abc", "sig=x", false},
};

class IsFileDownload : public testing::TestWithParam<LinkCase> {};

TEST_P(IsFileDownload, Decides)
{
    LinkCase const& c = GetParam();
    std::optional<std::string> const host = c.host ? std::optional{expand(*c.host)} : std::nullopt;
    std::optional<std::string_view> const host_view = host ? std::optional<std::string_view>{*host} : std::nullopt;
    EXPECT_EQ(file_download::is_file_download(c.scheme, host_view, c.path, c.query), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, IsFileDownload, testing::ValuesIn(kCases),
                         [](auto const& info) { return std::string{info.param.name}; });

}  // namespace
