#include "file_download/open_policy.hpp"

#include <algorithm>
#include <string>

namespace file_download {

bool opens_directly(std::string_view path)
{
    std::size_t const dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    std::string extension{path.substr(dot + 1)};
    if (extension.empty())
        return false;
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return std::ranges::find(DIRECT_OPEN_EXTENSIONS, extension) != DIRECT_OPEN_EXTENSIONS.end();
}

}  // namespace file_download
