#include "shell/app/command_dispatch.hpp"

#include "shell/acl/command_access_authority.hpp"

namespace shell {

namespace {

std::unexpected<Error> not_found(std::string_view name)
{
    return fail("Command " + std::string{name} + " not found");
}

}  // namespace

Result<JsonValue> dispatch_command(ApplicationHandle const& app, std::string_view key, JsonValue const& args,
                                   CommandCaller const& caller, ParsedUrl const& page_url)
{
    auto const& authority = app.context().authority;
    if (!authority)
        return fail(acl::CommandAccessAuthority::refusal_text(key));
    auto origin = authority->classify(page_url);
    if (!authority->resolve(key, caller.window_label, caller.webview_label, origin))
        return fail(acl::CommandAccessAuthority::refusal_text(key));

    constexpr std::string_view plugin_prefix = "plugin:";
    if (!key.starts_with(plugin_prefix))
        return not_found(key);  // no handler for the application's own commands
    std::string_view rest = key.substr(plugin_prefix.size());
    auto bar = rest.find('|');
    if (bar == std::string_view::npos)
        return not_found(key);
    std::string_view plugin_name = rest.substr(0, bar);
    std::string_view command = rest.substr(bar + 1);
    Plugin* plugin = app.plugin(plugin_name);
    if (!plugin)
        return not_found(command);
    auto answer = plugin->invoke(command, args, caller);
    if (!answer)
        return not_found(command);
    return std::move(*answer);
}

}  // namespace shell
