#include "shell/update/update_service.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "shell/base/json_bounded.hpp"
#include "shell/net/http_client.hpp"
#include "shell/update/appimage_installer.hpp"
#include "shell/update/package_verifier.hpp"
#include "shell/update/release_manifest.hpp"

namespace shell::update {
namespace {

constexpr std::string_view kUserAgent = "zorvel-update-service/1.0";
// Why a request stopped early: the program is ending. Nobody prints it.
constexpr char kEnding[] = "the program is ending";

Result<std::string_view> current_target()
{
#if defined(__linux__)
    return std::string_view{"linux"};
#elif defined(__APPLE__)
    return std::string_view{"darwin"};
#elif defined(_WIN32)
    return std::string_view{"windows"};
#else
    return fail("Unsupported OS, expected one of `linux`, `darwin` or `windows`.");
#endif
}

Result<std::string_view> current_arch()
{
#if defined(__x86_64__)
    return std::string_view{"x86_64"};
#elif defined(__i386__)
    return std::string_view{"x86"};
#elif defined(__aarch64__)
    return std::string_view{"aarch64"};
#elif defined(__arm__)
    return std::string_view{"arm"};
#else
    return fail("Unsupported application architecture, expected one of `x86`, `x86_64`, `arm` or `aarch64`.");
#endif
}

void replace_all(std::string& text, std::string_view from, std::string_view to)
{
    for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

std::string percent_encode_version(std::string_view version)
{
    std::string out;
    for (unsigned char const c : version) {
        if (c <= 0x1f || c >= 0x7f || c == '+')
            out += fmt::format("%{:02X}", c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

bool is_success(long status)
{
    return status >= 200 && status <= 299;
}

// A URL as errors may show it: without user information and query.
std::string url_for_errors(ParsedUrl const& url)
{
    return fmt::format("{}{}", url.origin(), url.path());
}

std::vector<std::pair<std::string, std::string>> with_accept(std::vector<std::pair<std::string, std::string>> headers,
                                                             std::string_view accept)
{
    bool has_accept = false;
    for (auto const& [name, value] : headers)
        has_accept = has_accept || g_ascii_strcasecmp(name.c_str(), "Accept") == 0;
    if (!has_accept)
        headers.emplace_back("Accept", std::string{accept});
    return headers;
}

// The options of every request of the service; only the time limit and the headers differ.
http::ClientOptions client_options(UpdaterSettings const& settings, std::stop_token const& stop,
                                   std::optional<std::chrono::milliseconds> total_timeout,
                                   std::vector<std::pair<std::string, std::string>> headers)
{
    http::ClientOptions options;
    options.total_timeout = total_timeout;
    options.headers = std::move(headers);
    options.user_agent = std::string{kUserAgent};
    options.accept_invalid_certs = settings.dangerous_accept_invalid_certs;
    options.accept_invalid_hostnames = settings.dangerous_accept_invalid_hostnames;
    options.stop = stop;  // a stalled request does not hold the exit
    return options;
}

// A Content-Length header as a number; nothing when absent or not a plain decimal number.
std::optional<std::uint64_t> content_length(http::ResponseHead const& head)
{
    auto const length = head.header("Content-Length");
    if (!length || length->empty())
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    auto const value = std::strtoull(length->c_str(), &end, 10);
    if (errno != 0 || !end || *end != '\0' || length->front() == '-')
        return std::nullopt;
    return value;
}

}  // namespace

Result<ParsedUrl> endpoint_request_url(ParsedUrl const& endpoint, SemVer const& current_version,
                                       std::string_view target, std::string_view arch,
                                       std::optional<BundleKind> bundle_kind)
{
    std::string const version = percent_encode_version(current_version.to_string());
    std::string_view const bundle = bundle_kind ? bundle_kind_name(*bundle_kind) : std::string_view{"unknown"};
    std::string text = endpoint.href();
    // The URL parser percent-encodes braces in paths, so the encoded forms come first.
    std::pair<std::string_view, std::string_view> const replacements[] = {
        {"%7B%7Bcurrent_version%7D%7D", version},
        {"%7B%7Btarget%7D%7D", target},
        {"%7B%7Barch%7D%7D", arch},
        {"%7B%7Bbundle_type%7D%7D", bundle},
        {"{{current_version}}", version},
        {"{{target}}", target},
        {"{{arch}}", arch},
        {"{{bundle_type}}", bundle},
    };
    for (auto const& [placeholder, value] : replacements)
        replace_all(text, placeholder, value);
    return ParsedUrl::parse(text);
}

UpdateServiceBuilder::UpdateServiceBuilder(UpdaterSettings settings, SemVer current_version)
    : m_settings{std::move(settings)}, m_current_version{std::move(current_version)}
{}

UpdateServiceBuilder& UpdateServiceBuilder::total_timeout(std::chrono::milliseconds timeout)
{
    m_timeout = timeout;
    return *this;
}

UpdateServiceBuilder& UpdateServiceBuilder::header(std::string name, std::string value)
{
    m_headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

UpdateServiceBuilder& UpdateServiceBuilder::stop_token(std::stop_token stop)
{
    m_stop = std::move(stop);
    return *this;
}

UpdateServiceBuilder& UpdateServiceBuilder::appimage_path(std::filesystem::path path)
{
    m_appimage = std::move(path);
    return *this;
}

Result<UpdateService> UpdateServiceBuilder::build() const
{
    if (m_settings.endpoints.empty())
        return fail("Updater does not have any endpoints set.");
    auto target = current_target();
    if (!target)
        return std::unexpected{target.error()};
    auto arch = current_arch();
    if (!arch)
        return std::unexpected{arch.error()};
    UpdateService service;
    service.m_settings = m_settings;
    service.m_current_version = m_current_version;
    service.m_timeout = m_timeout;
    service.m_headers = m_headers;
    service.m_target = std::string{*target};
    service.m_arch = std::string{*arch};
    service.m_bundle_kind = current_bundle_kind();
    service.m_stop = m_stop;
    if (m_appimage) {
        service.m_appimage = m_appimage;
    } else if (char const* appimage = std::getenv("APPIMAGE"); appimage && *appimage) {
        service.m_appimage = std::filesystem::path{appimage};
    }
    return service;
}

Result<std::optional<AvailableUpdate>> UpdateService::find_update() const
{
    auto const headers = with_accept(m_headers, "application/json");
    std::optional<Error> last_error;
    std::optional<ReleaseManifest> manifest;
    std::optional<ManifestDocument> document;

    for (auto const& endpoint : m_settings.endpoints) {
        auto url = endpoint_request_url(endpoint, m_current_version, m_target, m_arch, m_bundle_kind);
        if (!url)
            return std::unexpected{url.error()};

        auto client = http::Client::create(client_options(m_settings, m_stop, m_timeout, headers));
        if (!client)
            return std::unexpected{client.error()};

        std::optional<long> status;
        std::string body;
        bool too_large = false;
        auto const fetched = client->get(
            url->href(),
            [&](http::ResponseHead const& head) -> Result<void> {
                status = head.status;
                if (!is_success(head.status))
                    return fail("refused status");  // stop here; the body of a refusal is not read
                if (auto const length = content_length(head); length && *length > MANIFEST_MAX_BYTES) {
                    too_large = true;
                    return fail("too large");
                }
                return {};
            },
            [&](std::span<char const> piece) -> Result<void> {
                if (piece.size() > MANIFEST_MAX_BYTES - body.size()) {
                    too_large = true;
                    return fail("too large");
                }
                body.append(piece.data(), piece.size());
                return {};
            });

        if (!fetched && m_stop.stop_requested())
            return fail(kEnding);
        if (!status) {  // no response at all: connection, TLS or time-out
            last_error = fetched ? Error{"the update endpoint sent no response"} : fetched.error();
            continue;
        }
        if (!is_success(*status))
            continue;
        if (*status == 204)
            return std::nullopt;
        // Like a body that cannot be read, one beyond the limit ends the search.
        if (too_large)
            return fail(fmt::format("the release manifest from {} is larger than the limit of {}", url_for_errors(*url),
                                    byte_size_text(MANIFEST_MAX_BYTES)));
        if (!fetched)
            return std::unexpected{fetched.error()};

        auto parsed = parse_manifest_json(body);
        if (!parsed)
            return fail(
                fmt::format("error decoding response body from {}: {}", url_for_errors(*url), parsed.error().text()));
        auto decoded = ReleaseManifest::from_document(*parsed);
        if (!decoded) {
            last_error = decoded.error();
            continue;
        }
        last_error.reset();
        manifest = std::move(*decoded);
        document = std::move(*parsed);
        break;
    }

    if (last_error)
        return std::unexpected{*last_error};
    if (!manifest)
        return fail("Could not fetch a valid release JSON from the remote");

    bool const wanted =
        m_settings.allow_downgrades ? manifest->version != m_current_version : manifest->version > m_current_version;
    if (!wanted)
        return std::nullopt;

    std::optional<std::string_view> const bundle =
        m_bundle_kind ? std::optional{bundle_kind_name(*m_bundle_kind)} : std::nullopt;
    auto package = choose_package(*manifest, platform_keys(m_target, m_arch, bundle));
    if (!package)
        return std::unexpected{package.error()};

    AvailableUpdate update;
    update.version = manifest->version.to_string();
    update.current_version = m_current_version;
    update.download_url = std::move(package->url);
    update.signature = std::move(package->signature);
    update.notes = std::move(manifest->notes);
    update.pub_date = std::move(manifest->pub_date);
    update.raw_json = std::move(document->json);
    return update;
}

Result<PackageFile> UpdateService::download_package(AvailableUpdate const& update, DownloadProgress const& on_piece,
                                                    DownloadFinished const& on_finished) const
{
    // The package is written beside the program it is to replace, so installing it is one rename.
    if (!m_appimage)
        return fail("Failed to determine updater package extract path.");
    auto const program = installed_program_file(*m_appimage);
    if (!program)
        return std::unexpected{program.error()};
    auto package = PackageFile::create(*program);
    if (!package)
        return std::unexpected{package.error()};

    auto client = http::Client::create(
        client_options(m_settings, m_stop, update.timeout, with_accept(m_headers, "application/octet-stream")));
    if (!client)
        return std::unexpected{client.error()};

    std::optional<http::ResponseHead> refused;
    std::optional<std::uint64_t> announced;
    auto const fetched = client->get(
        update.download_url.href(),
        [&](http::ResponseHead const& head) -> Result<void> {
            if (!is_success(head.status)) {
                refused = head;
                return fail("refused status");
            }
            // A package that cannot fit is refused before any byte of it is written.
            announced = content_length(head);
            if (announced) {
                auto const free = free_space(package->folder());
                if (!free)
                    return std::unexpected{free.error()};
                if (*announced > *free)
                    return std::unexpected{not_enough_space(package->folder(), *announced, *free)};
            }
            return {};
        },
        [&](std::span<char const> piece) -> Result<void> {
            if (auto written = package->append(piece); !written)
                return written;
            if (on_piece)
                on_piece(piece.size(), announced);
            return {};
        });
    if (refused)
        return fail(fmt::format("`Download request failed with status: {}`", http::status_text(*refused)));
    if (!fetched && m_stop.stop_requested())
        return fail(kEnding);
    if (!fetched)
        return std::unexpected{fetched.error()};
    if (on_finished)
        on_finished();
    if (auto verified = verify_package_file(update, *package, m_stop); !verified)
        return std::unexpected{verified.error()};
    return std::move(*package);
}

Result<void> UpdateService::verify_package(AvailableUpdate const& update, PackageFile const& package) const
{
    return verify_package_file(update, package, std::stop_token{});
}

Result<void> UpdateService::verify_package_file(AvailableUpdate const& update, PackageFile const& package,
                                                std::stop_token const& stop) const
{
    auto const read = [&](PackageSink const& sink) {
        return package.read_all([&](std::span<std::uint8_t const> piece) -> Result<void> {
            if (stop.stop_requested())
                return fail(kEnding);
            return sink(piece);
        });
    };
    return verify_package_signature(package.size(), read, m_settings.pubkey, update.signature, update.version,
                                    m_settings.require_signed_version ? SignedVersion::Required
                                                                      : SignedVersion::Optional);
}

Result<void> UpdateService::check_installable(AvailableUpdate const& update) const
{
    auto const refuse = [&](std::string_view why) {
        return fail(fmt::format("cannot install the update to {}: {}", update.version, why));
    };
    if (m_bundle_kind != BundleKind::AppImage)
        return refuse("only an AppImage of the program can be updated, and this program is none");
    if (!m_appimage)
        return refuse("the program was not started from an AppImage (APPIMAGE is not set)");
    auto const file = installed_program_file(*m_appimage);
    if (!file)
        return refuse(file.error().text());
    // The new program is written beside the old one and renamed over it.
    auto const folder = file->parent_path();
    if (::access(folder.c_str(), W_OK) != 0)
        return refuse(fmt::format("the folder {} of the AppImage cannot be written to: {}", folder.string(),
                                  std::strerror(errno)));
    return {};
}

Result<void> UpdateService::install_package(AvailableUpdate const& update, PackageFile package) const
{
    if (auto verified = verify_package(update, package); !verified)
        return verified;
    if (m_bundle_kind != BundleKind::AppImage)
        return fail("Failed to install package");
    if (!m_appimage)
        return fail("Failed to determine updater package extract path.");
    return install_appimage(*m_appimage, std::move(package));
}

}  // namespace shell::update
