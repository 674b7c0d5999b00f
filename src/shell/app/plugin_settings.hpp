// The plugin section of the configuration: plugin key -> that plugin's JSON settings.
#pragma once
#include <string>
#include <unordered_map>

#include "shell/base/json.hpp"

namespace shell {

// Looked up by exact key only; its iteration order is not defined.
using PluginSettings = std::unordered_map<std::string, JsonValue>;

}  // namespace shell
