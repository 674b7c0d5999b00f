#include "shell/base/json_text.hpp"

namespace shell {

std::string compact_json(JsonValue const& value)
{
    return value.dump(-1, ' ', false, JsonValue::error_handler_t::replace);
}

}  // namespace shell
