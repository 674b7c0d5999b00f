#include "shell/app/resources_plugin.hpp"

#include <fmt/format.h>

#include "shell/app/store_plugin.hpp"

namespace shell {

Result<void> ResourcesPlugin::initialize(ApplicationHandle const& app, JsonValue const&)
{
    m_app = app;
    return {};
}

std::optional<Result<JsonValue>> ResourcesPlugin::invoke(std::string_view command, JsonValue const& args,
                                                         CommandCaller const&)
{
    if (command != "close")
        return std::nullopt;
    auto rid = resource_id_arg(args);
    if (!rid)
        return std::unexpected{rid.error()};
    // The store is looked up at each call: plugins are registered after this one is set up.
    StorePlugin* stores = m_app ? m_app->plugin<StorePlugin>() : nullptr;
    if (!stores)
        return fail(fmt::format("no resource under id {}", *rid));
    if (auto closed = stores->close(*rid); !closed)
        return std::unexpected{closed.error()};
    return JsonValue{};
}

}  // namespace shell
