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

// The plugins every application gets besides the program's own.
std::vector<std::unique_ptr<Plugin>> core_plugins();

struct Application::Impl {
    std::shared_ptr<AppState> state;
    SetupHook setup;
    RunEventHandler run_event_handler;
    GObjectPtr<WebKitWebContext> web_context;  // shared by every webview, made with the first window
    std::map<std::string, GtkWidget*> windows;  // label -> top-level window, owned by GTK

    Result<void> create_window(WindowBuilder builder);
    void emit(RunEvent event);
    // The exit handling, then the program started anew.
    [[noreturn]] void restart();

private:
    WebKitWebContext* ensure_web_context();
};

}  // namespace shell
