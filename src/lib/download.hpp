// The download task: a file link fetched into the user's download folder, then opened or revealed.
#pragma once
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

#include "shell/app/application_handle.hpp"
#include "shell/base/file_io.hpp"
#include "shell/base/result.hpp"
#include "shell/url/url.hpp"

// Limit for the TCP connection and TLS handshake of a download.
inline constexpr std::chrono::seconds DOWNLOAD_CONNECT_TIMEOUT{20};
// Read limit: the response head within this time of the request, each body piece within this time of
// the previous one. A download has no total limit.
inline constexpr std::chrono::seconds DOWNLOAD_IDLE_TIMEOUT{60};

// The start of the line a failed download writes before its link goes to the browser.
inline constexpr std::string_view DOWNLOAD_FAILED_LINE = "in-app download failed, opening in the browser instead: ";

// The two limits of a download; tests shorten them.
struct DownloadTimeouts {
    std::chrono::milliseconds connect{DOWNLOAD_CONNECT_TIMEOUT};
    std::chrono::milliseconds idle{DOWNLOAD_IDLE_TIMEOUT};
};

struct CreatedFile {
    shell::UniqueFd file;  // open for writing only
    std::filesystem::path path;
};

// Creates `dir`/`name` exclusively (mode 0666 before the umask, write-only); when anything exists
// there (a dangling symlink too), the first free of "name (2)" .. "name (999)". All taken: fails with
// the kind AlreadyExists and the bare `name` as its text. Any other error is returned at once.
shell::Result<CreatedFile> create_unique(std::filesystem::path const& dir, std::string const& name);

// Fetches `url` with a client of its own into the download folder and returns the saved file's path.
// Nothing is left in the folder when it fails, or when `stop` is requested before it has finished.
shell::Result<std::filesystem::path> download(shell::ApplicationHandle const& app, shell::ParsedUrl const& url,
                                              std::stop_token stop = {}, DownloadTimeouts const& timeouts = {});

// The background task for one file link: download, then open (known document types) or reveal the
// file; a failed download writes one line on standard error and hands the link to the browser. When
// `stop` is requested (the program is ending) the download is abandoned, its file removed, and
// nothing is written, opened or revealed.
void download_and_open(shell::ApplicationHandle app, shell::ParsedUrl url, std::stop_token stop = {},
                       DownloadTimeouts const& timeouts = {});
