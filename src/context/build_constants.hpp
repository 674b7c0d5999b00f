// The build-time constants of this build (the ZORVEL_* CMake cache variables). Each executable links
// exactly one definition of them, so test builds can point the program at local servers.
#pragma once
#include <chrono>
#include <string_view>

namespace build_constants {
extern std::string_view const service_domain;     // SERVICE_DOMAIN, lower case, no dots at the ends
extern std::string_view const chat_origin;        // CHAT_ORIGIN, an origin without a trailing "/"
extern std::string_view const sharepoint_domain;  // apex domain of SharePoint Online sites
extern std::string_view const updater_pubkey;     // base64 of the minisign public-key file
extern std::string_view const navigation_guard;   // JSON of a zorvel-navigation section, or empty
// Wait before the first update pass: 60 s in the product; test builds shorten it.
extern std::chrono::seconds const update_start_delay;
}  // namespace build_constants
