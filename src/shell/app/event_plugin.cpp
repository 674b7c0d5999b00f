#include "shell/app/event_plugin.hpp"

#include "shell/app/json_args.hpp"

namespace shell {

Result<void> EventPlugin::initialize(ApplicationHandle const& app, JsonValue const&)
{
    m_app = app;
    return {};
}

std::optional<Result<JsonValue>> EventPlugin::invoke(std::string_view command, JsonValue const& args,
                                                     CommandCaller const& caller)
{
    EventBus& bus = m_app->events();
    auto event = string_arg(args, "event");
    if (command == "listen") {
        if (!event)
            return std::unexpected{event.error()};
        auto id = bus.listen(caller.webview_label, caller.document, *event);
        if (!id)
            return std::unexpected{id.error()};
        return JsonValue(*id);
    }
    if (command == "unlisten") {
        if (!event)
            return std::unexpected{event.error()};
        if (!args.contains("eventId") || !args["eventId"].is_number_unsigned())
            return fail("invalid args: missing number `eventId`");
        bus.unlisten(*event, args["eventId"].get<std::uint64_t>());
        return JsonValue{};
    }
    static JsonValue const no_payload;
    auto const payload_at = args.is_object() ? args.find("payload") : args.end();
    JsonValue const& payload = payload_at != args.end() ? *payload_at : no_payload;
    if (command == "emit") {
        if (!event)
            return std::unexpected{event.error()};
        if (auto sent = bus.emit(*event, payload, EventBus::WhenUnheard::Drop); !sent)
            return std::unexpected{sent.error()};
        return JsonValue{};
    }
    if (command == "emit_to") {
        auto target = string_arg(args, "target");
        if (!event || !target)
            return std::unexpected{(!event ? event : target).error()};
        if (auto sent = bus.emit_to(*target, *event, payload); !sent)
            return std::unexpected{sent.error()};
        return JsonValue{};
    }
    return std::nullopt;
}

Result<void> AppPlugin::initialize(ApplicationHandle const& app, JsonValue const&)
{
    m_app = app;
    return {};
}

std::optional<Result<JsonValue>> AppPlugin::invoke(std::string_view command, JsonValue const&, CommandCaller const&)
{
    if (command == "version")
        return JsonValue(m_app->product().version.to_string());
    if (command == "name")
        return JsonValue(m_app->product().name);
    if (command == "identifier")
        return JsonValue(m_app->config().identifier);
    if (command == "shell_version")
        return JsonValue(SHELL_VERSION);
    if (command == "bundle_type")
        return JsonValue{};  // which package kind a running program came from is the updater's concern
    if (command == "supports_multiple_windows")
        return JsonValue(true);
    return std::nullopt;
}

}  // namespace shell
