// A store's file on disk: its size limit, reading it within that limit, its text, and the lock that
// instances of the program take around a store's save.
#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "shell/base/file_io.hpp"
#include "shell/base/json.hpp"
#include "shell/base/result.hpp"

namespace shell {

// The largest store file, as written: two values of the largest size the bridge carries, and far above
// any settings a page keeps. In memory a value takes up to about 17 times its text (a text of empty
// arrays), so this also bounds what one open store holds.
inline constexpr std::size_t MAX_STORE_FILE_BYTES = 8 * 1024 * 1024;

// Stores one instance keeps open at once; a page uses a few.
inline constexpr std::size_t MAX_OPEN_STORES = 16;

// "store <name> would exceed the store size limit of 8 MiB"
std::string store_size_refusal(std::string_view name);

// The content of a store's file: nullopt when there is no file. Refused, and left as it is, when it is
// not a regular file, is larger than MAX_STORE_FILE_BYTES (known before it is read, and never read
// past), or does not hold a JSON object within the bridge's nesting limit. `name` is the page's name of
// the store, for the error texts.
Result<std::optional<JsonValue>> read_store_file(std::filesystem::path const& file, std::string_view name);

// The text a store's file holds: compact JSON and a line feed, so its size is the size a page's values
// count toward the limit.
std::string store_file_text(JsonValue const& content);

// An advisory lock on the data folder's STORE_LOCK_FILE, held while it lives. Saves take it exclusive,
// so that one save's re-reading and rewriting of a file never interleaves with another's; loads take it
// shared.
class StoreLock {
public:
    enum class Kind { Shared, Exclusive };
    // Waits for the lock while another instance holds it, at most a while, and gives up at once when
    // `stop` is requested. Without a data folder there is nothing to lock, and the lock is held trivially.
    // So it is for a shared lock in a folder where the lock file cannot be made.
    static Result<StoreLock> acquire(std::filesystem::path const& data_root, Kind kind, std::stop_token stop);

private:
    explicit StoreLock(UniqueFd fd) : m_fd{std::move(fd)} {}
    UniqueFd m_fd;  // the lock goes with the descriptor
};

}  // namespace shell
