// Writing a JSON value as the compact text that crosses the bridge.
#pragma once
#include <string>

#include "shell/base/json.hpp"

namespace shell {

// The value's JSON text without spaces or line breaks; strings keep their UTF-8, and bytes that are
// not valid UTF-8 become U+FFFD rather than failing, since such text can come from outside.
std::string compact_json(JsonValue const& value);

}  // namespace shell
