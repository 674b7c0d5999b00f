#include "shell/app/command_dispatch.hpp"

#include "shell/acl/command_access_authority.hpp"
#include "shell/app/bridge_limits.hpp"
#include "shell/base/json_text.hpp"

namespace shell {

namespace {

std::unexpected<Error> not_found(std::string_view name)
{
    return fail("Command " + std::string{name} + " not found");
}

std::string error_reply(std::string_view id, std::string_view text)
{
    std::string reply = R"({"id":)" + std::string{id} + R"(,"ok":false,"error":)" + compact_json(JsonValue(text)) + "}";
    if (reply.size() <= BRIDGE_LIMITS.max_bytes)
        return reply;
    // An error text can quote the page's own input.
    return R"({"id":)" + std::string{id} + R"(,"ok":false,"error":)" +
           compact_json(JsonValue(bridge_size_refusal("command error"))) + "}";
}

// The call's head: its id (a JSON number, written back as the page wrote it) and its command key.
struct CallHead {
    std::string id;
    std::string key;
};

std::optional<CallHead> read_head(std::string_view text)
{
    // One flat object of two small members; anything else is not a call this bridge makes.
    auto head = parse_json_bounded(text, {.max_bytes = BRIDGE_LIMITS.max_bytes, .max_depth = 1});
    if (!head || !head->is_object())
        return std::nullopt;
    auto id = head->find("id");
    auto key = head->find("cmd");
    if (id == head->end() || !id->is_number() || key == head->end() || !key->is_string())
        return std::nullopt;
    return CallHead{compact_json(*id), key->get<std::string>()};
}

}  // namespace

Result<void> check_command_access(ApplicationHandle const& app, std::string_view key, CommandCaller const& caller,
                                  ParsedUrl const& page_url)
{
    auto const& authority = app.context().authority;
    if (!authority)
        return fail(acl::CommandAccessAuthority::refusal_text(key));
    auto origin = authority->classify(page_url);
    if (!authority->resolve(key, caller.window_label, caller.webview_label, origin))
        return fail(acl::CommandAccessAuthority::refusal_text(key));
    return {};
}

Result<JsonValue> run_command(ApplicationHandle const& app, std::string_view key, JsonValue const& args,
                              CommandCaller const& caller)
{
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

Result<JsonValue> dispatch_command(ApplicationHandle const& app, std::string_view key, JsonValue const& args,
                                   CommandCaller const& caller, ParsedUrl const& page_url)
{
    if (auto allowed = check_command_access(app, key, caller, page_url); !allowed)
        return std::unexpected{allowed.error()};
    return run_command(app, key, args, caller);
}

BridgeEndpoint::BridgeEndpoint(ApplicationHandle app, std::string window_label, std::string webview_label)
    : m_app{std::move(app)}, m_caller{std::move(window_label), std::move(webview_label), {}}
{}

ParsedUrl const* BridgeEndpoint::page_url(std::string_view text)
{
    if (text != m_url_text) {
        m_url_text = text;
        auto parsed = ParsedUrl::parse(m_url_text);
        m_url = parsed ? std::optional<ParsedUrl>{std::move(*parsed)} : std::nullopt;
    }
    return m_url ? &*m_url : nullptr;
}

std::string BridgeEndpoint::answer(std::string_view posted)
{
    constexpr std::string_view no_id = "null";
    std::string_view parts[3];
    std::string_view rest = posted;
    for (auto& part : parts) {
        auto end = rest.find('\n');
        if (end == std::string_view::npos)
            return error_reply(no_id, "malformed command call");
        part = rest.substr(0, end);
        rest.remove_prefix(end + 1);
    }
    auto const [url_text, document, head_text] = parts;
    std::string_view const args_text = rest;
    auto head = read_head(head_text);
    if (!head)
        return error_reply(no_id, "malformed command call");
    if (posted.size() > BRIDGE_LIMITS.max_bytes)
        return error_reply(head->id, bridge_size_refusal("command call"));

    ParsedUrl const* url = page_url(url_text);
    if (!url)
        return error_reply(head->id, acl::CommandAccessAuthority::refusal_text(head->key));
    m_caller.document = document;
    if (auto allowed = check_command_access(m_app, head->key, m_caller, *url); !allowed)
        return error_reply(head->id, allowed.error().text());

    auto args = parse_json_bounded(args_text, BRIDGE_LIMITS);
    if (!args) {
        // The size is known to be within the limit here: the parse failed on nesting or on syntax.
        bool const too_deep = !is_json_syntax_error(args.error());
        return error_reply(head->id, too_deep ? bridge_depth_refusal("command arguments exceed")
                                              : "malformed command arguments: " + args.error().text());
    }
    auto result = run_command(m_app, head->key, *args, m_caller);
    if (!result)
        return error_reply(head->id, result.error().text());
    if (!json_depth_within(*result, BRIDGE_LIMITS.max_depth))
        return error_reply(head->id, bridge_depth_refusal("command answer exceeds"));
    std::string reply = R"({"id":)" + head->id + R"(,"ok":true,"value":)" + compact_json(*result) + "}";
    if (reply.size() > BRIDGE_LIMITS.max_bytes)
        return error_reply(head->id, bridge_size_refusal("command answer"));
    return reply;
}

}  // namespace shell
