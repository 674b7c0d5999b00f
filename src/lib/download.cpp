#include "lib/download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "file_download/file_name.hpp"
#include "file_download/numbered.hpp"
#include "file_download/open_policy.hpp"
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

// Writes the body on a thread of its own, in blocks of 1 MiB gathered from the pieces as they arrive
// (a TLS record, 16 KiB at most, each): receiving the next block overlaps writing the last one, and a
// few large writes cost less than one per piece. At most BLOCKS blocks exist; when all are waiting
// to be written, the receiving side waits for one.
class BlockWriter {
public:
    static constexpr std::size_t BLOCK_BYTES = std::size_t{1} << 20;
    static constexpr std::size_t BLOCKS = 4;

    explicit BlockWriter(int fd) : m_fd{fd}
    {
        for (std::size_t i = 0; i < BLOCKS; ++i)
            m_free.push_back(std::make_unique_for_overwrite<char[]>(BLOCK_BYTES));
        m_thread = std::jthread{[this] { run(); }};
    }
    BlockWriter(BlockWriter const&) = delete;
    BlockWriter& operator=(BlockWriter const&) = delete;

    // Nothing more is written: blocks not yet written are dropped.
    ~BlockWriter()
    {
        {
            std::lock_guard const lock{m_mutex};
            m_abandoned = true;
            m_closing = true;
        }
        m_changed.notify_all();
    }

    // Copies `piece` into the current block; returns the first write error, once one has happened.
    shell::Result<void> write(std::span<char const> piece)
    {
        while (!piece.empty()) {
            if (!m_current.data) {
                std::unique_lock lock{m_mutex};
                m_changed.wait(lock, [&] { return !m_free.empty() || m_error; });
                if (m_error)
                    return std::unexpected{*m_error};
                m_current = Block{std::move(m_free.front()), 0};
                m_free.pop_front();
            }
            std::size_t const taken = std::min(piece.size(), BLOCK_BYTES - m_current.used);
            std::memcpy(m_current.data.get() + m_current.used, piece.data(), taken);
            m_current.used += taken;
            piece = piece.subspan(taken);
            if (m_current.used == BLOCK_BYTES)
                hand_over();
        }
        return {};
    }

    // Writes what is left and waits until everything is written; the first write error, if any.
    shell::Result<void> finish()
    {
        if (m_current.data && m_current.used > 0)
            hand_over();
        {
            std::lock_guard const lock{m_mutex};
            m_closing = true;
        }
        m_changed.notify_all();
        m_thread.join();
        if (m_error)
            return std::unexpected{*m_error};
        return {};
    }

private:
    struct Block {
        std::unique_ptr<char[]> data;
        std::size_t used{0};
    };

    void hand_over()
    {
        {
            std::lock_guard const lock{m_mutex};
            m_full.push_back(std::move(m_current));
        }
        m_current = Block{};
        m_changed.notify_all();
    }

    void run()
    {
        std::unique_lock lock{m_mutex};
        for (;;) {
            m_changed.wait(lock, [&] { return !m_full.empty() || m_closing; });
            if (m_full.empty() || m_abandoned)
                return;
            Block block = std::move(m_full.front());
            m_full.pop_front();
            if (!m_error) {
                lock.unlock();
                auto written = shell::write_all(m_fd, {block.data.get(), block.used});
                lock.lock();
                if (!written)
                    m_error = written.error();
            }
            m_free.push_back(std::move(block.data));
            m_changed.notify_all();
        }
    }

    int m_fd;
    Block m_current;  // filled by the receiving side only
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::unique_ptr<char[]>> m_free;
    std::deque<Block> m_full;
    std::optional<shell::Error> m_error;
    bool m_closing{false};
    bool m_abandoned{false};
    std::jthread m_thread;  // last: it ends before the state it uses goes
};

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
        case OpenOutcome::Created:
            return CreatedFile{std::move(attempt.file), std::move(path)};
        case OpenOutcome::Failed:
            return shell::fail(os_error_text(attempt.error));
        case OpenOutcome::Exists:
            break;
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
        std::optional<std::string> disposition;
        if (auto raw = head.header("Content-Disposition"))
            disposition = shell::utf8_lossy(*raw);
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
        shell::write_stderr_line(
            fmt::format("in-app download failed, opening in the browser instead: {}\n", saved.error().text()));
        (void)opener.open_external_url(url.href());
        return;
    }
    std::string const text = shell::utf8_lossy(saved->native());
    if (file_download::opens_directly(text) && opener.open_with_default_app(text))
        return;
    if (auto revealed = opener.reveal_in_file_manager(*saved); !revealed)
        shell::write_stderr_line(fmt::format("cannot reveal the download {}: {}\n", text, revealed.error().text()));
}
