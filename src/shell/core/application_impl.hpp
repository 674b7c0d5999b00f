// Inside of the application: what the event loop, the windows and the webviews share.
#pragma once
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/base/gobject_ptr.hpp"
#include "shell/core/application.hpp"
#include "shell/core/exit_signals.hpp"
#include "shell/core/main_thread_queue.hpp"

namespace shell {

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
    std::shared_ptr<MainThreadQueue> main_queue;
    std::atomic<bool> restart_requested{false};
    bool exit_requested{false};  // main thread: the main loop is ending, or the process
    SetupHook setup;
    RunEventHandler run_event_handler;
    GObjectPtr<WebKitWebContext> web_context;  // shared by every webview, made with the first window
    OpenWindows windows;
    std::optional<ExitSignals> exit_signals;  // SIGTERM, SIGINT and SIGHUP end the main loop

    Result<void> create_window(WindowBuilder builder);
    void emit(RunEvent event);
    // Any thread: records the restart for the exit handling and ends the main loop.
    void request_restart();
    // Main thread: closes every window, which ends the main loop. Only the first call does anything.
    void end_main_loop();
    // Main thread, once the main loop has ended: the exit handling. Drops work still posted for the
    // main thread, asks the background tasks to stop and waits a short while for them, starts the
    // program anew when a restart was asked for, and ends the process.
    [[noreturn]] void finish();

private:
    WebKitWebContext* ensure_web_context();
};

}  // namespace shell
