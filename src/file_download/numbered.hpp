// The numbered form of a file name that is already taken.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace file_download {

// The highest number put into a name; numbered names run from 2 to this.
inline constexpr std::uint32_t MAX_NUMBER_SUFFIX = 999;

// "report.pdf", 2 -> "report (2).pdf"; the number goes before the last dot unless that dot starts the
// name ("README" -> "README (2)", ".env" -> ".env (2)"). A name that would grow past
// MAX_FILE_NAME_BYTES has its stem shortened, so that every numbered name can be created.
std::string numbered(std::string_view name, std::uint32_t n);

}  // namespace file_download
