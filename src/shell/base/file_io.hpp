// File-descriptor ownership, whole writes and atomic file replacement.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/base/result.hpp"

namespace shell {

// Owns one file descriptor; closed when it goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd{fd} {}
    UniqueFd(UniqueFd&& other) noexcept;
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(UniqueFd const&) = delete;
    UniqueFd& operator=(UniqueFd const&) = delete;
    ~UniqueFd();

    int get() const { return m_fd; }
    // Closes now and reports the close error, if any (a failed close can mean lost data).
    Result<void> close();

private:
    int m_fd{-1};
};

// Writes every byte, retrying short writes; fails with the operating system's text.
Result<void> write_all(int fd, std::span<char const> bytes);

// Replaces `target` with `content` so that a crash at any point leaves either the old or the new file
// whole: a temporary file in the same folder is written, given `mode` (without one the file stays
// private to the user, 0600), flushed to the disk and renamed over the target. On failure nothing is
// left behind.
Result<void> replace_file_atomically(std::filesystem::path const& target, std::span<char const> content,
                                     std::optional<mode_t> mode = std::nullopt);

// The name of the temporary file that replace_file_atomically makes beside a file named `file_name`,
// with each of its last TEMPORARY_NAME_RANDOM characters a letter or digit chosen at random.
std::string temporary_file_name(std::string_view file_name);
inline constexpr std::size_t TEMPORARY_NAME_RANDOM = 6;

// The longest name of one file, in bytes, that Linux file systems take (NAME_MAX).
inline constexpr std::size_t MAX_FILE_NAME_BYTES = 255;

}  // namespace shell
