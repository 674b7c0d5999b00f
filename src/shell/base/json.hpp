// JSON document values. nlohmann::json keeps object members ordered by key (byte order).
#pragma once
#include <nlohmann/json.hpp>

namespace shell {
using JsonValue = nlohmann::json;
}
