#include "shell/app/os_plugin.hpp"

#include <sys/utsname.h>

#include "shell/desktop/locale.hpp"

namespace shell {

std::optional<Result<JsonValue>> OsPlugin::invoke(std::string_view command, JsonValue const&, CommandCaller const&)
{
    if (command == "arch")
        return JsonValue("x86_64");
    if (command == "exe_extension")
        return JsonValue("");
    if (command == "family")
        return JsonValue("unix");
    if (command == "os_type" || command == "platform")
        return JsonValue("linux");
    if (command == "locale") {
        auto locale = current_locale();
        return locale ? JsonValue(*locale) : JsonValue{};
    }
    if (command == "version") {
        utsname info{};
        if (uname(&info) != 0)
            return JsonValue("unknown");
        return JsonValue(std::string{info.release});
    }
    return std::nullopt;
}

}  // namespace shell
