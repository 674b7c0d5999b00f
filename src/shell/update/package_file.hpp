// The file that holds an update package on its way to replacing the program: written as the package
// arrives, read back to verify it, and renamed over the program.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>

#include "shell/base/file_io.hpp"
#include "shell/base/result.hpp"

namespace shell::update {

class PackageFile {
public:
    // Unnamed: where the file system can, the file has no name until it is put in place, so it is gone
    // when the process ends, however it ends. Where it cannot (and with Named), the file has a hidden
    // name beside the program, and is removed when this object goes.
    enum class Naming { UnnamedWherePossible, Named };

    // An empty file in the folder of `program`, the file it is to replace: putting it in place is then
    // one rename within a file system.
    static Result<PackageFile> create(std::filesystem::path const& program,
                                      Naming naming = Naming::UnnamedWherePossible);

    PackageFile(PackageFile&& other) noexcept;
    PackageFile& operator=(PackageFile&& other) noexcept;
    PackageFile(PackageFile const&) = delete;
    PackageFile& operator=(PackageFile const&) = delete;
    ~PackageFile();

    std::filesystem::path const& folder() const { return m_folder; }
    std::uint64_t size() const { return m_size; }
    // The file's name while it has one.
    std::optional<std::filesystem::path> const& path() const { return m_path; }

    // Adds `bytes` at the end. The error names the folder and the system's reason ("No space left on
    // device" among them).
    Result<void> append(std::span<char const> bytes);

    // Up to `into.size()` bytes from `offset`; fewer only at the end of the file.
    Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> into) const;

    // The whole content from the first byte, piece by piece; an error from `sink` stops the reading
    // and is returned.
    Result<void> read_all(std::function<Result<void>(std::span<std::uint8_t const>)> const& sink) const;

    // Gives the file `mode`, flushes it to the disk and renames it over `target` (in this file's folder),
    // so that `target` is at every moment either the old file, whole, or this one. The file is used up
    // either way: on failure it is removed and `target` is untouched.
    Result<void> replace(std::filesystem::path const& target, mode_t mode) &&;

private:
    PackageFile(UniqueFd fd, std::filesystem::path folder, std::optional<std::filesystem::path> path);
    void remove_name();

    UniqueFd m_fd;
    std::filesystem::path m_folder;
    std::optional<std::filesystem::path> m_path;
    std::uint64_t m_size{0};
};

// The bytes that an unprivileged process may still write in `folder`'s file system.
Result<std::uint64_t> free_space(std::filesystem::path const& folder);

// The error when `needed` bytes do not fit in the `available` ones of `folder`.
Error not_enough_space(std::filesystem::path const& folder, std::uint64_t needed, std::uint64_t available);

}  // namespace shell::update
