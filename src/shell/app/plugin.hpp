// A shell plugin: named, set up once while the application is built, and optionally answering page
// commands of the form "plugin:<name>|<command>".
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "shell/base/json.hpp"
#include "shell/base/result.hpp"

namespace shell {

class ApplicationHandle;

// Who is calling a command: the labels of the calling window and webview, and the token of the
// document shown in the webview that made the call (empty for native callers).
struct CommandCaller {
    std::string window_label;
    std::string webview_label;
    std::string document;
};

class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string_view name() const = 0;
    // Called once while the application is built, with this plugin's entry of PluginSettings
    // (null when it has none). An error fails the build.
    virtual Result<void> initialize(ApplicationHandle const& app, JsonValue const& settings)
    {
        (void)app;
        (void)settings;
        return {};
    }
    // Answers one page command on the main thread; nullopt when the plugin has no such command.
    virtual std::optional<Result<JsonValue>> invoke(std::string_view command, JsonValue const& args,
                                                    CommandCaller const& caller)
    {
        (void)command;
        (void)args;
        (void)caller;
        return std::nullopt;
    }
    // Called on the main thread once the program is ending: finishes what the page was promised (a
    // change to be saved), waiting at most `limit`.
    virtual void finish_before_exit(std::chrono::milliseconds limit) { (void)limit; }
};

}  // namespace shell
