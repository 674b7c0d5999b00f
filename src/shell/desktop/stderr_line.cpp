#include "shell/desktop/stderr_line.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace shell {
namespace {

// Length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t utf8_sequence_length(std::string_view text, char32_t& code_point)
{
    auto const byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    std::uint8_t const lead = byte(0);
    std::size_t length = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, code_point = lead & 0x1f, min = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, code_point = lead & 0x0f, min = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, code_point = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80)
            return 0;
        code_point = (code_point << 6) | (byte(i) & 0x3f);
    }
    bool const surrogate = code_point >= 0xd800 && code_point <= 0xdfff;
    if (code_point < min || code_point > 0x10ffff || surrogate)
        return 0;
    return length;
}

}  // namespace

std::string escape_control_characters(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        char32_t code_point = 0;
        std::size_t const length = utf8_sequence_length(text, code_point);
        if (length == 0) {
            out += fmt::format("\\x{:02x}", static_cast<std::uint8_t>(text.front()));
            text.remove_prefix(1);
            continue;
        }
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
