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
        // Commands are answered on the event loop, which must not wait for an application to start:
        // the page's call settles once the launch is queued (or refused).
        if (auto queued = m_app->opener().queue_external_url(*url); !queued)
            return std::unexpected{queued.error()};
        return JsonValue{};
    }
    if (command == "reveal_item_in_dir") {
        auto path = string_arg(args, "path");
        if (!path)
            return std::unexpected{path.error()};
        // The path is resolved now, so a missing file is still the page's error; the file manager is
        // asked off the event loop.
        if (auto shown = m_app->opener().queue_reveal_in_file_manager(*path); !shown)
            return std::unexpected{shown.error()};
        return JsonValue{};
    }
    return std::nullopt;
}

}  // namespace shell
