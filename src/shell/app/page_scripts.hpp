// The shell's page scripts (src/shell/js), compiled in as static texts.
#pragma once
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
}  // namespace shell::page_scripts
