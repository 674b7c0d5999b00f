// Replaces the running AppImage with a new one.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>

#include "shell/base/result.hpp"

namespace shell::update {

// The file that an update replaces: `appimage` with every symbolic link resolved. Fails when it does
// not exist or is not a regular file.
Result<std::filesystem::path> installed_program_file(std::filesystem::path const& appimage);

// `package` is either an AppImage (an ELF executable) or a gzip-compressed tar archive holding one
// (the first regular file that is an ELF executable). Archives with an absolute entry or an entry
// with a ".." component are refused whole. The new program is written to a temporary file beside
// the file `appimage` names (through any symbolic links, which stay as they are), flushed to disk
// and renamed over it with that file's mode, so a failure at any point leaves the old program in
// place and intact.
Result<void> install_appimage(std::filesystem::path const& appimage, std::span<std::uint8_t const> package);

}  // namespace shell::update
