// The application: builder, windows and the event loop on the main thread.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app/app_context.hpp"
#include "shell/app/application_handle.hpp"
#include "shell/app/plugin.hpp"
#include "shell/core/window_builder.hpp"

namespace shell {

class Application;

using SetupHook = std::function<Result<void>(Application&)>;

enum class RunEvent { Ready, ExitRequested, Exit };
using RunEventHandler = std::function<void(ApplicationHandle const&, RunEvent)>;

// Why building failed: the toolkit could not start, or anything else.
enum class BuildFailure { Toolkit, Other };
struct BuildError {
    BuildFailure failure;
    Error error;
};

class Builder {
public:
    Builder();
    // Records the plugin by name; a name already recorded is removed first, and the new one appended.
    Builder& plugin(std::unique_ptr<Plugin> plugin);
    // Replaces the default set-up hook, which does nothing.
    Builder& setup(SetupHook hook);
    std::vector<std::string> plugin_names() const;

    // Starts the windowing toolkit, adds the core plugins and sets up every plugin in order with its
    // own entry of the plugin settings.
    std::expected<Application, BuildError> build(AppContext context);

private:
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    SetupHook m_setup;
};

class Application {
public:
    Application(Application&&) noexcept;
    Application& operator=(Application&&) noexcept;
    ~Application();

    ApplicationHandle handle() const;
    BuiltInConfig const& config() const;

    // A builder for the record's window, with its page resolved against the frontend location.
    Result<WindowBuilder> window_builder(WindowSettings const& settings) const;
    // Creates the window and its webview; refuses a label that is already taken.
    Result<void> create_window(WindowBuilder builder);

    // Runs the event loop on the main thread; the loop ends the process.
    [[noreturn]] void run(RunEventHandler handler);

    struct Impl;

private:
    friend class Builder;
    explicit Application(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// The process's command-line arguments, program path first (read from /proc/self/cmdline).
std::vector<std::string> process_arguments();

}  // namespace shell
