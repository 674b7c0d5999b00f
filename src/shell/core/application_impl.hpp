// Inside of the application: what the event loop, the windows and the webviews share.
#pragma once
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/base/gobject_ptr.hpp"
#include "shell/core/application.hpp"

namespace shell {

void post_to_main_thread(std::function<void()> fn);

struct OpenWindow {
    GtkWidget* window;   // the top-level window, owned by GTK
    GtkWidget* webview;  // its one webview, labelled like the window
    WindowSettings settings;
};
using OpenWindows = std::map<std::string, OpenWindow>;  // by label

// The plugins every application gets besides the program's own; the window and webview modules
// answer from the open windows.
std::vector<std::unique_ptr<Plugin>> core_plugins(OpenWindows const& windows);

struct Application::Impl {
    std::shared_ptr<AppState> state;
    SetupHook setup;
    RunEventHandler run_event_handler;
    GObjectPtr<WebKitWebContext> web_context;  // shared by every webview, made with the first window
    OpenWindows windows;

    Result<void> create_window(WindowBuilder builder);
    void emit(RunEvent event);
    // The exit handling, then the program started anew.
    [[noreturn]] void restart();

private:
    WebKitWebContext* ensure_web_context();
};

}  // namespace shell
