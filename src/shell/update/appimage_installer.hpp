// Replaces the running AppImage with a new one.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>

#include "shell/base/result.hpp"

namespace shell::update {

// `package` is either an AppImage (an ELF executable) or a gzip-compressed tar archive holding one
// (the first regular file that is an ELF executable). Archives with an absolute entry or an entry
// with a ".." component are refused whole. The new program is written to a temporary file beside
// `appimage`, flushed to disk and renamed over it, so a failure at any point leaves the old program
// in place and intact.
Result<void> install_appimage(std::filesystem::path const& appimage, std::span<std::uint8_t const> package);

}  // namespace shell::update
