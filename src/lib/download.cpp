#include "lib/download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "file_download/file_name.hpp"
#include "file_download/numbered.hpp"
#include "file_download/open_policy.hpp"
#include "lib/block_writer.hpp"
#include "shell/base/text_encoding.hpp"
#include "shell/desktop/stderr_line.hpp"
#include "shell/net/http_client.hpp"

namespace {

std::string os_error_text(int error)
{
    return std::system_category().message(error);
}

enum class OpenOutcome { Created, Exists, Failed };

struct OpenAttempt {
    OpenOutcome outcome;
    shell::UniqueFd file;
    int error{0};
};

OpenAttempt open_exclusive(std::filesystem::path const& path)
{
    // O_EXCL with O_CREAT refuses any existing entry, symlinks included (even dangling ones).
    int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0)
        return {OpenOutcome::Created, shell::UniqueFd{fd}};
    int const error = errno;
    return {error == EEXIST ? OpenOutcome::Exists : OpenOutcome::Failed, shell::UniqueFd{}, error};
}

void remove_quietly(std::filesystem::path const& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace

shell::Result<CreatedFile> create_unique(std::filesystem::path const& dir, std::string const& name)
{
    for (std::uint32_t n = 1; n <= file_download::MAX_NUMBER_SUFFIX; ++n) {
        std::filesystem::path path = dir / (n == 1 ? name : file_download::numbered(name, n));
        OpenAttempt attempt = open_exclusive(path);
        switch (attempt.outcome) {
        case OpenOutcome::Created: return CreatedFile{std::move(attempt.file), std::move(path)};
        case OpenOutcome::Failed: return shell::fail(os_error_text(attempt.error));
        case OpenOutcome::Exists: break;
        }
    }
    return shell::fail(name, shell::Error::Kind::AlreadyExists);
}

shell::Result<std::filesystem::path> download(shell::ApplicationHandle const& app, shell::ParsedUrl const& url,
                                              std::stop_token stop, DownloadTimeouts const& timeouts)
{
    shell::http::ClientOptions options;
    options.connect_timeout = timeouts.connect;
    options.idle_timeout = timeouts.idle;
    options.stop = stop;
    auto client = shell::http::Client::create(std::move(options));
    if (!client)
        return std::unexpected{client.error()};

    // Set once the response is accepted; the file exists from then on.
    std::optional<CreatedFile> created;
    std::optional<BlockWriter> writer;
    auto on_head = [&](shell::http::ResponseHead const& head) -> shell::Result<void> {
        if (head.status >= 400 && head.status <= 599)
            return shell::fail(shell::http::status_text(head));
        std::optional<std::string> const disposition = head.header("Content-Disposition");
        std::string const name = file_download::file_name(disposition, url.path());
        auto dir = app.paths().download_dir();
        if (!dir)
            return std::unexpected{dir.error()};
        auto file = create_unique(*dir, name);
        if (!file)
            return std::unexpected{file.error()};
        created = std::move(*file);
        writer.emplace(created->file.get());
        return {};
    };
    auto on_piece = [&](std::span<char const> piece) -> shell::Result<void> { return writer->write(piece); };

    auto fetched = client->get(url.href(), on_head, on_piece);
    if (fetched && writer)
        fetched = writer->finish();
    writer.reset();
    if (!fetched) {
        if (created)
            remove_quietly(created->path);
        return std::unexpected{fetched.error()};
    }
    if (!created)
        return shell::fail("the response ended before its head");  // the client never gives this
    std::filesystem::path path = std::move(created->path);
    if (auto closed = created->file.close(); !closed) {
        // A file whose last bytes may be lost is not a finished download.
        remove_quietly(path);
        return std::unexpected{closed.error()};
    }
    return path;
}

void download_and_open(shell::ApplicationHandle app, shell::ParsedUrl url, std::stop_token stop,
                       DownloadTimeouts const& timeouts)
{
    shell::SystemOpener const& opener = app.opener();
    auto saved = download(app, url, stop, timeouts);
    // The program is ending: an unfinished download is gone, and nothing is handed to the desktop.
    if (stop.stop_requested())
        return;
    if (!saved) {
        shell::write_stderr_line(fmt::format("{}{}\n", DOWNLOAD_FAILED_LINE, saved.error().text()));
        (void)opener.open_external_url(url.href());
        return;
    }
    // The path goes on as it is: a folder name need not be UTF-8. Only the line below shows it as text.
    if (file_download::opens_directly(saved->native()) && opener.open_with_default_app(*saved))
        return;
    if (auto revealed = opener.reveal_in_file_manager(*saved); !revealed)
        shell::write_stderr_line(fmt::format("cannot reveal the download {}: {}\n", shell::utf8_lossy(saved->native()),
                                             revealed.error().text()));
}
