// The test that tells a file link (downloaded by the program) from a page link (left to the browser).
#pragma once
#include <optional>
#include <string_view>

namespace file_download {

// True for https links of the maker's file service (the service domain or a subdomain, a path under
// "/api/files/" or exactly "/api/file-download", a "sig" query key) and for SharePoint Online
// download pages (a site host under the SharePoint domain, a path ending in "/download.aspx" in any
// ASCII case). The parts are those of a parsed URL: lower-case scheme and host, raw path and query.
bool is_file_download(std::string_view scheme, std::optional<std::string_view> host, std::string_view path,
                      std::optional<std::string_view> query);

}  // namespace file_download
