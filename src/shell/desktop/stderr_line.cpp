#include "shell/desktop/stderr_line.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "shell/base/text_encoding.hpp"

namespace shell {

std::string escape_control_characters(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        auto const character = utf8_character_at(text, 0);
        if (!character) {
            out += fmt::format("\\x{:02x}", static_cast<std::uint8_t>(text.front()));
            text.remove_prefix(1);
            continue;
        }
        auto const [code_point, length] = *character;
        if (code_point == '\n')
            out += "\\n";
        else if (code_point == '\r')
            out += "\\r";
        else if (code_point == '\t')
            out += "\\t";
        else if (code_point < 0x20 || code_point == 0x7f)
            out += fmt::format("\\x{:02x}", static_cast<unsigned>(code_point));
        else if ((code_point >= 0x80 && code_point <= 0x9f) || code_point == 0x2028 || code_point == 0x2029)
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(code_point));
        else
            out.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}

void write_stderr_line(std::string_view text)
{
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    std::string line = escape_control_characters(text);
    line.push_back('\n');
    // One write() per line: POSIX keeps a single write to a pipe or terminal together.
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
