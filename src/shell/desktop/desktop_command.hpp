// The command line that starts a desktop application on one URI, from its desktop entry's Exec value.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/base/result.hpp"

namespace shell {

// What a desktop entry says about itself, for the field codes that name it.
struct DesktopEntryInfo {
    std::string name;  // %c
    std::string icon;  // %i, as "--icon <icon>" (nothing when empty)
    std::string file;  // %k, the entry's own file (nothing when empty)
};

// The one item handed to the application.
struct LaunchItem {
    std::string uri;                        // %u and %U
    std::optional<std::string> local_path;  // %f and %F; absent for a URI with no local file
};

// Splits `exec` into arguments, undoing its quoting, then expands the field codes of each: %u/%U
// become the URI, %f/%F the local path (nothing when there is none), %c %k name the entry, %i (an
// argument of its own) gives "--icon <icon>", %% is a percent sign, and deprecated or unknown codes
// vanish. An Exec value without a file or URI code gets the
// local path appended, as other desktops do. Fails on a value that does not split (an unclosed quote)
// or that leaves no program to run.
Result<std::vector<std::string>> desktop_command(std::string_view exec, LaunchItem const& item,
                                                 DesktopEntryInfo const& entry);

}  // namespace shell
