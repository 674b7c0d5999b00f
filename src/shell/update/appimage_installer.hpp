// Replaces the running AppImage with a new one.
#pragma once
#include <filesystem>

#include "shell/base/result.hpp"
#include "shell/update/package_file.hpp"

namespace shell::update {

// The file that an update replaces: `appimage` with every symbolic link resolved. Fails when it does
// not exist or is not a regular file.
Result<std::filesystem::path> installed_program_file(std::filesystem::path const& appimage);

// `package` is either an AppImage (an ELF executable) or a gzip-compressed tar archive holding one
// (the first regular file that is an ELF executable). Archives with an absolute entry or an entry
// with a ".." component are refused whole. The new program (the package itself, or a file extracted
// from it beside the program) is given the mode of the file `appimage` names (through any symbolic
// links, which stay as they are), flushed to disk and renamed over it, so a failure at any point
// leaves the old program in place and intact, and no file behind.
Result<void> install_appimage(std::filesystem::path const& appimage, PackageFile package);

}  // namespace shell::update
