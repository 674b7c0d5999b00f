// The update service: asks the update endpoints for a newer release, downloads and verifies its
// package, and installs it over the running program.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "shell/base/json.hpp"
#include "shell/base/result.hpp"
#include "shell/base/semver.hpp"
#include "shell/update/bundle_kind.hpp"
#include "shell/update/package_file.hpp"
#include "shell/update/updater_settings.hpp"
#include "shell/url/url.hpp"

namespace shell::update {

// The service's errors are shell errors; their text is what the update checker prints.
using UpdateError = Error;

// A release newer than the running one (or, with downgrades allowed, a different one).
struct AvailableUpdate {
    std::string version;  // normal semantic-version form, without a leading "v"
    SemVer current_version;
    ParsedUrl download_url;
    std::string signature;  // base64 of the minisign signature file
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    JsonValue raw_json;  // the manifest as received
    // Bounds the package download; none of its own, so the caller sets it.
    std::optional<std::chrono::milliseconds> timeout;
};

// Called for every piece of the package: its size and the announced Content-Length, if any.
using DownloadProgress = std::function<void(std::size_t piece, std::optional<std::uint64_t> content_length)>;
using DownloadFinished = std::function<void()>;

class UpdateService {
public:
    // Asks the endpoints in order; nothing when the announced release is not newer. A manifest body
    // is read up to MANIFEST_MAX_BYTES.
    Result<std::optional<AvailableUpdate>> find_update() const;
    // The package, verified, in a file beside the AppImage it is to replace (written as it arrives,
    // never held whole in memory). A package whose Content-Length passes the free space there is
    // refused before its first byte. On failure nothing is left behind.
    Result<PackageFile> download_package(AvailableUpdate const& update, DownloadProgress const& on_piece,
                                         DownloadFinished const& on_finished) const;
    Result<void> verify_package(AvailableUpdate const& update, PackageFile const& package) const;
    // Whether install_package could replace the running program at all: it must run as an AppImage
    // whose file (APPIMAGE, through any links) exists in a folder it may write to. The error says why
    // not, naming the update's version.
    Result<void> check_installable(AvailableUpdate const& update) const;
    // Verifies again, then replaces the running program with it (only AppImages are installed by this
    // service). The package file is used up either way.
    Result<void> install_package(AvailableUpdate const& update, PackageFile package) const;

private:
    friend class UpdateServiceBuilder;
    UpdateService() = default;

    // Reading ends early, failing, once `stop` is requested.
    Result<void> verify_package_file(AvailableUpdate const& update, PackageFile const& package,
                                     std::stop_token const& stop) const;

    UpdaterSettings m_settings;
    SemVer m_current_version;
    std::optional<std::chrono::milliseconds> m_timeout;
    std::vector<std::pair<std::string, std::string>> m_headers;
    std::string m_target;
    std::string m_arch;
    std::optional<BundleKind> m_bundle_kind;
    std::optional<std::filesystem::path> m_appimage;
    std::stop_token m_stop;
};

class UpdateServiceBuilder {
public:
    UpdateServiceBuilder(UpdaterSettings settings, SemVer current_version);

    // Bounds each manifest request, connection to last byte.
    UpdateServiceBuilder& total_timeout(std::chrono::milliseconds timeout);
    UpdateServiceBuilder& header(std::string name, std::string value);
    // The AppImage to replace; by default the APPIMAGE environment variable at build time.
    UpdateServiceBuilder& appimage_path(std::filesystem::path path);

    // Requests end early once this is stopped (the program is ending).
    UpdateServiceBuilder& stop_token(std::stop_token stop);

    // Fails when no endpoint is configured.
    Result<UpdateService> build() const;

private:
    UpdaterSettings m_settings;
    SemVer m_current_version;
    std::optional<std::chrono::milliseconds> m_timeout;
    std::vector<std::pair<std::string, std::string>> m_headers;
    std::optional<std::filesystem::path> m_appimage;
    std::stop_token m_stop;
};

// The endpoint URL with its placeholders ({{current_version}}, {{target}}, {{arch}},
// {{bundle_type}}, plain or percent-encoded) replaced, parsed again.
Result<ParsedUrl> endpoint_request_url(ParsedUrl const& endpoint, SemVer const& current_version,
                                       std::string_view target, std::string_view arch,
                                       std::optional<BundleKind> bundle_kind);

}  // namespace shell::update
