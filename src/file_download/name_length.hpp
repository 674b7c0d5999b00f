// File names within the file system's limit on the length of one name.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "shell/base/file_io.hpp"

namespace file_download {

using shell::MAX_FILE_NAME_BYTES;

// `name` with `tag` put before its extension (the text from its last dot, unless that dot starts the
// name; without an extension, at its end), the stem shortened at a UTF-8 character boundary so that
// the whole fits MAX_FILE_NAME_BYTES. An extension too long to leave room for a character of the stem is
// shortened together with the rest of the name. `tag` must be shorter than the limit.
std::string fit_file_name(std::string_view name, std::string_view tag = {});

}  // namespace file_download
