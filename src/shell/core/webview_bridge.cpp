#include "shell/core/webview_bridge.hpp"

#include "shell/app/opener_plugin.hpp"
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
    // The bridge script posts one string; anything else did not come from it.
    std::string answer;
    if (jsc_value_is_string(value)) {
        GCharPtr text{jsc_value_to_string(value)};
        answer = bridge->answer(text.get());
    } else {
        answer = R"({"id":null,"ok":false,"error":"malformed bridge message"})";
    }
    auto result = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(jsc_value_get_context(value), answer.c_str()));
    webkit_script_message_reply_return_value(reply, result.get());
    return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    if (event == WEBKIT_LOAD_COMMITTED)
        static_cast<WebviewBridge*>(data)->document_changed();
}

}  // namespace

std::vector<std::string_view> page_world_scripts(ApplicationHandle const& app)
{
    std::vector<std::string_view> scripts = app.context().page_scripts;
    auto const* opener = dynamic_cast<OpenerPlugin const*>(app.plugin("opener"));
    if (opener && opener->click_script())
        scripts.push_back(page_scripts::opener_click);
    return scripts;
}

std::optional<EventDelivery> event_delivery(std::string const& document, std::string const& message)
{
    // The bus writes messages as UTF-8 JSON; the token comes from the page.
    if (!g_utf8_validate(document.data(), static_cast<gssize>(document.size()), nullptr))
        return std::nullopt;
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", "documentToken", g_variant_new_string(document.c_str()));
    g_variant_builder_add(&builder, "{sv}", "message", g_variant_new_string(message.c_str()));
    // The bridge script drops a message for another document than its own.
    return EventDelivery{"window.__zorvelDeliver(documentToken, message);",
                         GVariantPtr{g_variant_ref_sink(g_variant_builder_end(&builder))}};
}

WebviewBridge::WebviewBridge(ApplicationHandle app, std::string window_label, std::string webview_label,
                             WebKitUserContentManager* content)
    : m_app{app}, m_endpoint{std::move(app), std::move(window_label), std::move(webview_label)},
      m_content{GObjectPtr<WebKitUserContentManager>::retain(content)}
{
    // Connect before registering, so no message can arrive unhandled.
    m_signal = g_signal_connect(content, "script-message-with-reply-received::zorvel", G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "zorvel", BRIDGE_WORLD);
    add_script(content, page_scripts::bridge, BRIDGE_WORLD);
    for (std::string_view script : page_world_scripts(m_app))
        add_script(content, script, nullptr);
}

WebviewBridge::~WebviewBridge()
{
    m_app.events().detach_webview(m_endpoint.webview_label());
    if (m_signal)
        g_signal_handler_disconnect(m_content.get(), m_signal);
}

void WebviewBridge::attach(WebKitWebView* webview)
{
    // A document the page cache brings back still holds listener objects whose listeners ended when it
    // was left, and would miss every event without knowing; going back loads the document anew instead.
    webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(webview), FALSE);
    m_app.events().attach_webview(m_endpoint.webview_label(),
                                  [webview](std::string const& document, std::string const& message) {
                                      auto delivery = event_delivery(document, message);
                                      if (!delivery)
                                          return;
                                      webkit_web_view_call_async_javascript_function(
                                          webview, delivery->body.data(), static_cast<gssize>(delivery->body.size()),
                                          delivery->arguments.get(), BRIDGE_WORLD, nullptr, nullptr, nullptr, nullptr);
                                  });
    g_signal_connect(webview, "load-changed", G_CALLBACK(on_load_changed), this);
}

void WebviewBridge::document_changed()
{
    m_app.events().end_document(m_endpoint.webview_label());
}

}  // namespace shell
