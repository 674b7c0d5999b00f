// The limits of every message that crosses the command bridge, in either direction. The granted
// commands carry small values; a few MiB leave ample room for a store value or an event, and keep a
// hostile page from holding the program's memory or time. 128 levels of nesting is far past what any
// command needs and far below what the JSON library's recursion can take.
#pragma once
#include <fmt/format.h>

#include <string>
#include <string_view>

#include "shell/base/json_bounded.hpp"

namespace shell {

inline constexpr JsonLimits BRIDGE_LIMITS{.max_bytes = 4 * 1024 * 1024, .max_depth = 128};

// Event listeners one webview may hold at a time; its document's listeners end when it navigates.
inline constexpr std::size_t MAX_LISTENERS_PER_WEBVIEW = 1024;

// Event names are short words a page picks; each listener keeps its name as long as the page lives.
inline constexpr std::size_t MAX_EVENT_NAME_BYTES = 256;

// "<what> exceeds the bridge's size limit of 4 MiB"
inline std::string bridge_size_refusal(std::string_view what)
{
    return fmt::format("{} exceeds the bridge's size limit of {}", what, byte_size_text(BRIDGE_LIMITS.max_bytes));
}

// "<subject> the bridge's nesting limit of 128 levels"; `subject` names what is refused together with its
// verb: "command arguments exceed".
inline std::string bridge_depth_refusal(std::string_view subject)
{
    return fmt::format("{} the bridge's nesting limit of {} levels", subject, BRIDGE_LIMITS.max_depth);
}

}  // namespace shell
