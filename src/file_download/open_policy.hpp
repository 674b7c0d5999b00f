// Which saved downloads are opened with their default application rather than shown in the file manager.
#pragma once
#include <array>
#include <string_view>

namespace file_download {

// Extensions (lower case, no dot) of the files that are opened directly.
inline constexpr std::array<std::string_view, 30> DIRECT_OPEN_EXTENSIONS = {
    "pdf",  "doc", "docx", "xls", "xlsx", "ppt", "pptx", "odt",  "ods", "odp", "rtf", "txt", "csv", "md",  "json",
    "html", "htm", "png",  "jpg", "jpeg", "gif", "webp", "heic", "svg", "mp3", "m4a", "wav", "mp4", "mov", "zip",
};

// The text after the last "." of the whole path, ASCII-lower-cased, is one of DIRECT_OPEN_EXTENSIONS.
bool opens_directly(std::string_view path);

}  // namespace file_download
