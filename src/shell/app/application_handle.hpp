// The cloneable, reference-counted handle of the running application, handed to every handler and
// background task.
#pragma once
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <vector>

#include "shell/app/app_context.hpp"
#include "shell/app/event_bus.hpp"
#include "shell/app/plugin.hpp"
#include "shell/desktop/path_service.hpp"
#include "shell/desktop/system_opener.hpp"

namespace shell {

// The background tasks of the running program: each is counted while it runs, and all share one stop
// request, which the exit handling makes before it waits for them to end.
class BackgroundTasks {
public:
    // Runs the task on a worker thread of its own; the task should end soon after a stop request.
    void start(std::function<void(std::stop_token)> task);
    // Asks every task (running or started later) to stop.
    void request_stop() { m_stop.request_stop(); }
    std::stop_token stop_token() const { return m_stop.get_token(); }
    // Waits until no task runs or the time is up; true when none runs.
    bool wait_until_idle(std::chrono::milliseconds limit);

private:
    std::stop_source m_stop;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::size_t m_running{0};
};

// What the handle shares. The application fills it while it is built and never changes it afterwards,
// except through the main-thread hooks.
struct AppState {
    std::shared_ptr<AppContext const> context;
    std::vector<std::unique_ptr<Plugin>> plugins;  // registration order
    SystemOpener opener;
    PathService paths;
    EventBus events;  // main thread only
    BackgroundTasks tasks;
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

    // Runs the task on a worker thread of its own. The exit handling asks it to stop through the
    // token and waits a short while for it before the process ends.
    void start_background_task(std::function<void(std::stop_token)> task) const;
    // Set once the program is ending: background work stops and removes what it has not finished.
    std::stop_token shutdown_token() const { return m_state->tasks.stop_token(); }
    // Queues a function for the main thread.
    void run_on_main_thread(std::function<void()> fn) const;
    // Ends the program through the shell's exit handling and starts it again; never returns.
    [[noreturn]] void restart_application() const;

private:
    std::shared_ptr<AppState> m_state;
};

}  // namespace shell
