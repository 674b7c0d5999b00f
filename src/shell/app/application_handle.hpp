// The cloneable, reference-counted handle of the running application, handed to every handler and
// background task.
#pragma once
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "shell/app/app_context.hpp"
#include "shell/app/event_bus.hpp"
#include "shell/app/plugin.hpp"
#include "shell/desktop/path_service.hpp"
#include "shell/desktop/system_opener.hpp"

namespace shell {

// What the handle shares. The application fills it while it is built and never changes it afterwards,
// except through the main-thread hooks.
struct AppState {
    std::shared_ptr<AppContext const> context;
    std::vector<std::unique_ptr<Plugin>> plugins;  // registration order
    SystemOpener opener;
    PathService paths;
    EventBus events;  // main thread only
    // Runs a function on the main thread (the event loop). Set by the application.
    std::function<void(std::function<void()>)> post_to_main;
    // Ends the program through the exit handling and starts it anew. Set by the application.
    std::function<void()> restart;
};

class ApplicationHandle {
public:
    explicit ApplicationHandle(std::shared_ptr<AppState> state) : m_state{std::move(state)} {}

    AppContext const& context() const { return *m_state->context; }
    BuiltInConfig const& config() const { return m_state->context->config; }
    ProductInfo const& product() const { return m_state->context->product; }
    SystemOpener const& opener() const { return m_state->opener; }
    PathService const& paths() const { return m_state->paths; }
    // Main thread only.
    EventBus& events() const { return m_state->events; }

    Plugin* plugin(std::string_view name) const;
    template <typename P>
    P* plugin() const
    {
        for (auto const& p : m_state->plugins)
            if (auto* typed = dynamic_cast<P*>(p.get()))
                return typed;
        return nullptr;
    }

    // Runs the task detached on a worker thread of its own; nothing joins it.
    void start_background_task(std::function<void()> task) const;
    // Queues a function for the main thread.
    void run_on_main_thread(std::function<void()> fn) const;
    // Ends the program through the shell's exit handling and starts it again; never returns.
    [[noreturn]] void restart_application() const;

private:
    std::shared_ptr<AppState> m_state;
};

}  // namespace shell
