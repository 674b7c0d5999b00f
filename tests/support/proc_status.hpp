// Reading a process's own account of itself from /proc/<process>/status.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace test_support {

// A numeric field ("VmHWM" and "VmRSS" in KiB, "Threads") of "self" or a process id; nothing when the
// process is gone or has no such field.
std::optional<long> proc_status_field(std::string const& process, std::string_view field);

}  // namespace test_support
