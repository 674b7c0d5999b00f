#include "shell/app/opener_plugin.hpp"

#include "shell/acl/command_access_authority.hpp"
#include "shell/app/json_args.hpp"

namespace shell {

Result<void> OpenerPlugin::initialize(ApplicationHandle const& app, JsonValue const&)
{
    m_app = app;
    return {};
}

std::optional<Result<JsonValue>> OpenerPlugin::invoke(std::string_view command, JsonValue const& args,
                                                      CommandCaller const&)
{
    if (command == "open_url") {
        auto url = string_arg(args, "url");
        if (!url)
            return std::unexpected{url.error()};
        auto const& authority = m_app->context().authority;
        if (!authority || !authority->opener_url_allowed(*url))
            return fail("Not allowed to open url " + *url);
        if (auto opened = m_app->opener().open_external_url(*url); !opened)
            return std::unexpected{opened.error()};
        return JsonValue{};
    }
    if (command == "reveal_item_in_dir") {
        auto path = string_arg(args, "path");
        if (!path)
            return std::unexpected{path.error()};
        if (auto shown = m_app->opener().reveal_in_file_manager(*path); !shown)
            return std::unexpected{shown.error()};
        return JsonValue{};
    }
    return std::nullopt;
}

}  // namespace shell
