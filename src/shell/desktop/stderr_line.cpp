#include "shell/desktop/stderr_line.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace shell {

void write_stderr_line(std::string_view text)
{
    // One write() per line: POSIX keeps a single write to a pipe or terminal together.
    std::string line{text};
    if (line.empty() || line.back() != '\n')
        line.push_back('\n');
    std::string_view rest{line};
    while (!rest.empty()) {
        ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace shell
