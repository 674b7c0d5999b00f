#include "shell/core/webview_bridge.hpp"

#include "shell/app/command_dispatch.hpp"
#include "shell/app/page_scripts.hpp"
#include "shell/base/gobject_ptr.hpp"

namespace shell {

namespace {

void add_script(WebKitUserContentManager* content, std::string_view source, char const* world)
{
    std::string text{source};
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
              : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
{
    auto* bridge = static_cast<WebviewBridge*>(data);
    // The bridge script posts {request: <JSON text>, url: <the frame's address>}.
    auto text_property = [&](char const* name) -> std::optional<std::string> {
        if (!jsc_value_is_object(value))
            return std::nullopt;
        auto property = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(value, name));
        if (!property || !jsc_value_is_string(property.get()))
            return std::nullopt;
        GCharPtr text{jsc_value_to_string(property.get())};
        return std::string{text.get()};
    };
    auto request = text_property("request");
    auto url = text_property("url");
    std::string answer =
        request && url ? bridge->answer(*request, *url)
                       : JsonValue{{"id", nullptr}, {"ok", false}, {"error", "malformed bridge message"}}.dump();
    auto result = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(jsc_value_get_context(value), answer.c_str()));
    webkit_script_message_reply_return_value(reply, result.get());
    return TRUE;
}

}  // namespace

WebviewBridge::WebviewBridge(ApplicationHandle app, std::string window_label, std::string webview_label,
                             WebKitUserContentManager* content)
    : m_app{std::move(app)}, m_caller{std::move(window_label), std::move(webview_label)},
      m_content{GObjectPtr<WebKitUserContentManager>::retain(content)}
{
    // Connect before registering, so no message can arrive unhandled.
    m_signal = g_signal_connect(content, "script-message-with-reply-received::zorvel", G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "zorvel", BRIDGE_WORLD);
    add_script(content, page_scripts::bridge, BRIDGE_WORLD);
    for (std::string_view script : m_app.context().page_scripts)
        add_script(content, script, nullptr);
    if (m_app.plugin("opener"))
        add_script(content, page_scripts::opener_click, nullptr);
}

WebviewBridge::~WebviewBridge()
{
    m_app.events().detach_webview(m_caller.webview_label);
    if (m_signal)
        g_signal_handler_disconnect(m_content.get(), m_signal);
}

void WebviewBridge::attach(WebKitWebView* webview)
{
    m_webview = webview;
    m_app.events().attach_webview(m_caller.webview_label, [webview](std::string const& message) {
        std::string script = "window.__zorvelDeliver(" + JsonValue(message).dump(-1, ' ', false, JsonValue::error_handler_t::replace) + ");";
        webkit_web_view_evaluate_javascript(webview, script.c_str(), static_cast<gssize>(script.size()), BRIDGE_WORLD,
                                            nullptr, nullptr, nullptr, nullptr);
    });
}

std::string WebviewBridge::answer(std::string const& request_text, std::string const& page_url)
{
    JsonValue request = JsonValue::parse(request_text, nullptr, false);
    JsonValue id = request.is_object() && request.contains("id") ? request["id"] : JsonValue{};
    auto reply_error = [&](std::string const& text) {
        return JsonValue{{"id", id}, {"ok", false}, {"error", text}}.dump(-1, ' ', false, JsonValue::error_handler_t::replace);
    };
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string())
        return reply_error("malformed command call");
    auto url = ParsedUrl::parse(page_url);
    std::string const key = request["cmd"].get<std::string>();
    if (!url)
        return reply_error("Command " + key + " not allowed by ACL");
    JsonValue const& args = request.contains("args") ? request["args"] : JsonValue{};
    auto result = dispatch_command(m_app, key, args, m_caller, *url);
    if (!result)
        return reply_error(result.error().text());
    return JsonValue{{"id", id}, {"ok", true}, {"value", *result}}.dump(-1, ' ', false, JsonValue::error_handler_t::replace);
}

}  // namespace shell
