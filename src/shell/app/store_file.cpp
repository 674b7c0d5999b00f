#include "shell/app/store_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "shell/app/bridge_limits.hpp"
#include "shell/app/data_folder.hpp"
#include "shell/base/json_bounded.hpp"
#include "shell/base/json_text.hpp"

namespace shell {

namespace {

// Values come from pages within the bridge's nesting limit, one level inside the store's object.
constexpr std::size_t STORE_MAX_DEPTH = BRIDGE_LIMITS.max_depth;
// Another instance holds the lock only while it saves; past this it is stuck.
constexpr auto LOCK_WAIT = std::chrono::seconds{30};
constexpr auto LOCK_POLL = std::chrono::milliseconds{10};

}  // namespace

std::string store_size_refusal(std::string_view name)
{
    return fmt::format("store {} would exceed the store size limit of {}", name, byte_size_text(MAX_STORE_FILE_BYTES));
}

Result<std::optional<JsonValue>> read_store_file(std::filesystem::path const& file, std::string_view name)
{
    // Not blocking: a FIFO put in a store's place must not hold the reader.
    UniqueFd fd{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::optional<JsonValue>{};
        if (errno == ENXIO)  // a socket
            return fail(fmt::format("store {} is not a file", name));
        return fail(fmt::format("cannot read store {}: {}", name, std::strerror(errno)));
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        return fail(fmt::format("cannot read store {}: {}", name, std::strerror(errno)));
    if (!S_ISREG(status.st_mode))
        return fail(fmt::format("store {} is not a file", name));
    auto const too_large = [&] {
        return fail(fmt::format("store file {} exceeds the store size limit of {}", name,
                                byte_size_text(MAX_STORE_FILE_BYTES)));
    };
    if (static_cast<std::uint64_t>(status.st_size) > MAX_STORE_FILE_BYTES)
        return too_large();
    // The file may grow while it is read: one byte past the limit is enough to know.
    std::string text(static_cast<std::size_t>(status.st_size) + 1, '\0');
    std::size_t length = 0;
    for (;;) {
        if (length == text.size()) {
            if (text.size() > MAX_STORE_FILE_BYTES)
                return too_large();
            text.resize(std::min(text.size() * 2, MAX_STORE_FILE_BYTES + 1));
        }
        ssize_t const got = ::read(fd.get(), text.data() + length, text.size() - length);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(fmt::format("cannot read store {}: {}", name, std::strerror(errno)));
        }
        if (got == 0)
            break;
        length += static_cast<std::size_t>(got);
    }
    text.resize(length);
    auto parsed = parse_json_bounded(text, {.max_bytes = MAX_STORE_FILE_BYTES, .max_depth = STORE_MAX_DEPTH});
    if (!parsed) {
        if (is_json_syntax_error(parsed.error()))
            return fail(fmt::format("store file {} is not valid JSON", name));
        return fail(fmt::format("store file {} cannot be read: {}", name, parsed.error().text()));
    }
    if (!parsed->is_object())
        return fail(fmt::format("store file {} does not hold a JSON object", name));
    return std::optional<JsonValue>{std::move(*parsed)};
}

std::string store_file_text(JsonValue const& content)
{
    std::string text = compact_json(content);
    text += '\n';
    return text;
}

Result<StoreLock> StoreLock::acquire(std::filesystem::path const& data_root, Kind kind, std::stop_token stop)
{
    std::filesystem::path const file = data_root / STORE_LOCK_FILE;
    UniqueFd fd{::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (fd.get() < 0) {
        // Without a folder to lock there is no file to read or save either; a reader goes on unlocked
        // in a folder it may only read.
        if (errno == ENOENT || errno == ENOTDIR || kind == Kind::Shared)
            return StoreLock{UniqueFd{}};
        return fail(fmt::format("cannot lock the stores: {}", std::strerror(errno)));
    }
    int const operation = (kind == Kind::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    auto const deadline = std::chrono::steady_clock::now() + LOCK_WAIT;
    while (::flock(fd.get(), operation) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return fail(fmt::format("cannot lock the stores: {}", std::strerror(errno)));
        if (stop.stop_requested())
            return fail("cannot lock the stores: the program is ending");
        if (std::chrono::steady_clock::now() > deadline)
            return fail("cannot lock the stores: another instance of the program holds them");
        std::this_thread::sleep_for(LOCK_POLL);
    }
    return StoreLock{std::move(fd)};
}

}  // namespace shell
