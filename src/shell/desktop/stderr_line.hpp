// Lines on standard error, each written as one unit.
#pragma once
#include <string>
#include <string_view>

namespace shell {

// The text with every control character written as a visible escape: "\n", "\r", "\t", "\xNN" for
// the other C0 controls, DEL and bytes that are not well-formed UTF-8, "\uNNNN" for the C1 controls
// and the line and paragraph separators. Outside text (versions, URLs, server and library messages)
// then cannot start a line of its own or move the terminal's cursor.
std::string escape_control_characters(std::string_view text);

// Writes the text as exactly one line, in one write, so lines of concurrent threads never mix: one
// trailing line feed ends the line (one is added when missing); every other control character is
// escaped.
void write_stderr_line(std::string_view text);

}  // namespace shell
