// The shell's page scripts (src/shell/js), compiled in.
#pragma once
#include <string>
#include <string_view>

namespace shell::page_scripts {
extern std::string_view const bridge;        // isolated world, top frame: relays calls to native code
extern std::string_view const core;          // defines window.zorvel
extern std::string_view const deep_link;     // window.zorvel.deepLink
extern std::string_view const dialog;        // window.zorvel.dialog
extern std::string_view const opener;        // window.zorvel.opener
extern std::string_view const opener_click;  // the opener's link-click script
extern std::string_view const os;            // window.zorvel.os
extern std::string_view const store;         // window.zorvel.store
extern std::string_view const updater;       // window.zorvel.updater

// The name a script uses for the bridge's limits, an object of the numbers and refusal texts of
// bridge_limits.hpp: {maxMessageBytes, sizeRefusal, depthRefusal}.
inline constexpr std::string_view BRIDGE_LIMITS_NAME = "ZORVEL_BRIDGE_LIMITS";

// `source` with that object written in wherever it names BRIDGE_LIMITS_NAME, so the scripts never hold
// a copy of the limits of their own.
std::string with_bridge_limits(std::string_view source);
}  // namespace shell::page_scripts
