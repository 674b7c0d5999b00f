// Lines on standard error, each written as one unit.
#pragma once
#include <string_view>

namespace shell {

// Writes the text and a line feed (unless it ends with one) in one write, so lines of concurrent
// threads never mix.
void write_stderr_line(std::string_view text);

}  // namespace shell
