// The command bridge of one webview: page scripts in, command answers and events out.
#pragma once
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app/application_handle.hpp"
#include "shell/app/command_dispatch.hpp"
#include "shell/base/gobject_ptr.hpp"

namespace shell {

// The isolated script world that holds the bridge's message handler, out of page scripts' reach.
inline constexpr char BRIDGE_WORLD[] = "zorvel-bridge";

// The scripts of the page's own world, in the order they are added: the application's, then the
// opener's link-click script when the opener plugin is there and asks for it.
std::vector<std::string_view> page_world_scripts(ApplicationHandle const& app);

// What delivering one event message to a document hands to WebKit: a function body run in the bridge's
// world, and its arguments `documentToken` and `message`. The message crosses as a value, exactly as
// the bus wrote and measured it, never escaped a second time into script text.
struct EventDelivery {
    std::string_view body;
    GVariantPtr arguments;  // a{sv}
};
// Nothing when the document token is not UTF-8 text, which the bridge script never makes.
std::optional<EventDelivery> event_delivery(std::string const& document, std::string const& message);

class WebviewBridge {
public:
    WebviewBridge(ApplicationHandle app, std::string window_label, std::string webview_label,
                  WebKitUserContentManager* content);
    ~WebviewBridge();
    WebviewBridge(WebviewBridge const&) = delete;
    WebviewBridge& operator=(WebviewBridge const&) = delete;

    // Starts delivering events to the webview's page, and ends a document's listeners when the webview
    // shows another. The webview owns the bridge, so its signals never outlive it.
    void attach(WebKitWebView* webview);

    // One call from the page: the text the bridge script posted; gives the reply text.
    std::string answer(std::string_view posted) { return m_endpoint.answer(posted); }

    // The webview committed a new document.
    void document_changed();

private:
    ApplicationHandle m_app;
    BridgeEndpoint m_endpoint;
    GObjectPtr<WebKitUserContentManager> m_content;  // kept until the handler is disconnected
    gulong m_signal{0};
};

}  // namespace shell
