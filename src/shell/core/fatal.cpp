#include "shell/core/fatal.hpp"

#include <cstdlib>
#include <string>

#include "shell/desktop/stderr_line.hpp"

namespace shell {

void fatal(std::string_view message, std::string_view thread)
{
    write_stderr_line(std::string{"thread '"} + std::string{thread} + "' failed: " + std::string{message});
    std::_Exit(FATAL_EXIT_STATUS);
}

}  // namespace shell
