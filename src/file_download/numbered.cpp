#include "file_download/numbered.hpp"

#include <fmt/format.h>

#include "file_download/name_length.hpp"

namespace file_download {

std::string numbered(std::string_view name, std::uint32_t n)
{
    return fit_file_name(name, fmt::format(" ({})", n));
}

}  // namespace file_download
