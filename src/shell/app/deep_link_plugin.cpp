#include "shell/app/deep_link_plugin.hpp"

#include <algorithm>

#include "shell/app/json_args.hpp"

namespace shell {

Result<void> DeepLinkPlugin::initialize(ApplicationHandle const& app, JsonValue const& settings)
{
    if (settings.is_null())
        return {};  // no deep-link settings: the command line is not looked at
    if (!settings.is_object())
        return fail("deep-link settings must be an object");
    if (auto desktop = settings.find("desktop"); desktop != settings.end() && desktop->is_object()) {
        if (auto schemes = desktop->find("schemes"); schemes != desktop->end() && schemes->is_array())
            for (auto const& scheme : *schemes)
                if (scheme.is_string())
                    m_schemes.push_back(scheme.get<std::string>());
    }
    if (m_arguments.size() != 2)
        return {};
    auto url = ParsedUrl::parse(m_arguments[1]);
    if (!url)
        return {};
    if (std::ranges::find(m_schemes, url->scheme()) == m_schemes.end())
        return {};
    m_current = std::vector<std::string>{url->href()};
    // Pages are not there yet: the event waits for the first listener.
    app.events().emit(DEEP_LINK_EVENT, JsonValue(*m_current));
    return {};
}

std::optional<Result<JsonValue>> DeepLinkPlugin::invoke(std::string_view command, JsonValue const& args,
                                                        CommandCaller const&)
{
    if (command == "get_current")
        return m_current ? JsonValue(*m_current) : JsonValue{};
    if (command == "is_registered") {
        auto scheme = string_arg(args, "protocol");
        if (!scheme)
            return std::unexpected{scheme.error()};
        return JsonValue(false);  // the handler never registers schemes with the desktop
    }
    return std::nullopt;
}

}  // namespace shell
