#include "file_download/file_link.hpp"

#include <cstddef>

#include "context/build_constants.hpp"

namespace file_download {

namespace {

constexpr std::string_view kFileScheme = "https";
constexpr std::string_view kFilesPrefix = "/api/files/";
constexpr std::string_view kFileDownloadPath = "/api/file-download";
constexpr std::string_view kSignatureKey = "sig";
constexpr std::string_view kSharePointDownloadEnding = "/download.aspx";

// `host` ends with "." + `domain`; nothing needs to come before the dot, so "." + `domain` itself
// counts. The navigation guard's strict-subdomain test wants one more byte, a label in front of the
// dot: the two rules differ on purpose, so do not merge them.
bool is_strict_subdomain(std::string_view host, std::string_view domain)
{
    return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

// `host` is `domain` or ends with "." + `domain`.
bool is_domain_or_subdomain(std::string_view host, std::string_view domain)
{
    return host == domain || is_strict_subdomain(host, domain);
}

// Some "&"-separated segment of the raw query has the key "sig" (text before the first "=").
bool has_signature_key(std::string_view query)
{
    for (;;) {
        std::size_t const amp = query.find('&');
        std::string_view const segment = query.substr(0, amp);
        if (segment.substr(0, segment.find('=')) == kSignatureKey)
            return true;
        if (amp == std::string_view::npos)
            return false;
        query.remove_prefix(amp + 1);
    }
}

bool ends_with_ascii_case_insensitive(std::string_view text, std::string_view lower_ending)
{
    if (text.size() < lower_ending.size())
        return false;
    std::string_view const tail = text.substr(text.size() - lower_ending.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_ending[i])
            return false;
    }
    return true;
}

bool is_service_file_link(std::string_view host, std::string_view path, std::optional<std::string_view> query)
{
    if (!is_domain_or_subdomain(host, build_constants::service_domain))
        return false;
    if (!path.starts_with(kFilesPrefix) && path != kFileDownloadPath)
        return false;
    return query && has_signature_key(*query);
}

bool is_sharepoint_download(std::string_view host, std::string_view path)
{
    return is_strict_subdomain(host, build_constants::sharepoint_domain) &&
           ends_with_ascii_case_insensitive(path, kSharePointDownloadEnding);
}

}  // namespace

bool is_file_download(std::string_view scheme, std::optional<std::string_view> host, std::string_view path,
                      std::optional<std::string_view> query)
{
    if (!host || scheme != kFileScheme)
        return false;
    return is_service_file_link(*host, path, query) || is_sharepoint_download(*host, path);
}

}  // namespace file_download
