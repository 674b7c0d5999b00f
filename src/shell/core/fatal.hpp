// Fatal start-up failures: one report on standard error, then exit status 101.
#pragma once
#include <string_view>

namespace shell {

inline constexpr int FATAL_EXIT_STATUS = 101;

// Writes "thread '<thread>' failed: <message>" as one line and ends the process with status 101.
[[noreturn]] void fatal(std::string_view message, std::string_view thread = "main");

}  // namespace shell
