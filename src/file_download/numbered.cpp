#include "file_download/numbered.hpp"

#include <fmt/format.h>

namespace file_download {

std::string numbered(std::string_view name, std::uint32_t n)
{
    std::size_t const dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return fmt::format("{} ({})", name, n);
    return fmt::format("{} ({}){}", name.substr(0, dot), n, name.substr(dot));
}

}  // namespace file_download
