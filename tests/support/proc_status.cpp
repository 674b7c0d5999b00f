#include "support/proc_status.hpp"

#include <cstdlib>
#include <fstream>

namespace test_support {

std::optional<long> proc_status_field(std::string const& process, std::string_view field)
{
    std::ifstream status{"/proc/" + process + "/status"};
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return std::nullopt;
}

}  // namespace test_support
