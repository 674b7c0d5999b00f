// The command bridge of one webview: page scripts in, command answers and events out.
#pragma once
#include <webkit2/webkit2.h>

#include <string>

#include "shell/app/application_handle.hpp"
#include "shell/base/gobject_ptr.hpp"

namespace shell {

// The isolated script world that holds the bridge's message handler, out of page scripts' reach.
inline constexpr char BRIDGE_WORLD[] = "zorvel-bridge";

class WebviewBridge {
public:
    WebviewBridge(ApplicationHandle app, std::string window_label, std::string webview_label,
                  WebKitUserContentManager* content);
    ~WebviewBridge();
    WebviewBridge(WebviewBridge const&) = delete;
    WebviewBridge& operator=(WebviewBridge const&) = delete;

    // Starts delivering events to the webview's page.
    void attach(WebKitWebView* webview);

    // One call from the page: the request text and the address of the frame that made it.
    std::string answer(std::string const& request, std::string const& page_url);

private:
    ApplicationHandle m_app;
    CommandCaller m_caller;
    GObjectPtr<WebKitUserContentManager> m_content;  // kept until the handler is disconnected
    WebKitWebView* m_webview{nullptr};
    gulong m_signal{0};
};

}  // namespace shell
