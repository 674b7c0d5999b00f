// Reading command arguments.
#pragma once
#include <string>

#include "shell/base/json.hpp"
#include "shell/base/result.hpp"

namespace shell {

inline Result<std::string> string_arg(JsonValue const& args, char const* name)
{
    if (!args.is_object() || !args.contains(name) || !args[name].is_string())
        return fail(std::string{"invalid args: missing string `"} + name + "`");
    return args[name].get<std::string>();
}

}  // namespace shell
