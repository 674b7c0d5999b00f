// The user's preferred language, from the environment's locale settings.
#pragma once
#include <optional>
#include <string>

namespace shell {

// A language tag such as "de-DE" (code set and modifier removed, "_" turned into "-"), or nothing.
std::optional<std::string> current_locale();

}  // namespace shell
