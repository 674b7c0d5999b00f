// Starting another program that lives on independently of this one.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/base/result.hpp"

namespace shell {

// Starts argv[0] (looked up in PATH) with this process's environment, in `working_dir` when given.
// posix_spawn shares this process's memory until the program starts instead of copying it, so the
// cost does not grow with the size of this process. The child gets only standard input, output and
// error, default signal handling and no blocked signals. It is reaped by the default main context
// once it ends. Returns its process id; fails when the program cannot be started (not found, not
// executable, missing working folder).
Result<pid_t> spawn_detached(std::vector<std::string> const& argv,
                             std::optional<std::filesystem::path> const& working_dir = std::nullopt);

}  // namespace shell
