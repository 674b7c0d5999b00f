// The cloneable, reference-counted handle of the running application, handed to every handler and
// background task.
#pragma once
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/app/app_context.hpp"
#include "shell/app/event_bus.hpp"
#include "shell/app/plugin.hpp"
#include "shell/base/result.hpp"
#include "shell/desktop/path_service.hpp"
#include "shell/desktop/system_opener.hpp"

namespace shell {

// The background tasks of the running program: each is counted while it runs, and all share one stop
// request, which the exit handling makes before it waits for them to end.
class BackgroundTasks {
public:
    // Keeps the exit handling waiting past its usual limit while it lives: for short work that must
    // not be cut off once begun, such as installing an update the user chose.
    class ExitHold {
    public:
        explicit ExitHold(BackgroundTasks* tasks);
        // Stays on the thread that took it: a task's holds are let go with the task.
        ExitHold(ExitHold const&) = delete;
        ExitHold& operator=(ExitHold const&) = delete;
        ~ExitHold();

    private:
        BackgroundTasks* m_tasks;
    };

    BackgroundTasks() = default;
    BackgroundTasks(BackgroundTasks const&) = delete;
    BackgroundTasks& operator=(BackgroundTasks const&) = delete;

    // Runs the task on a worker thread of its own; the task should end soon after a stop request.
    // Fails, without running the task, when no thread can be started.
    Result<void> start(std::function<void(std::stop_token)> task);
    // Asks every task (running or started later) to stop.
    void request_stop() { m_stop.request_stop(); }
    std::stop_token stop_token() const { return m_stop.get_token(); }
    [[nodiscard]] ExitHold hold_exit() { return ExitHold{this}; }
    // For a task that has handed the rest of its work to the exit handling (a restart): it no longer
    // counts as running, its exit holds are let go, and it waits for the process to end.
    [[noreturn]] void wait_for_process_end();
    // Waits until no task runs, at most `limit`; then, only while an exit hold remains, at most
    // `hold_limit` more, and `limit` again once the last hold is let go. True when no task runs any
    // more.
    bool wait_until_idle(std::chrono::milliseconds limit, std::chrono::milliseconds hold_limit);

private:
    void release_hold();

    std::stop_source m_stop;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_running{0};
    std::size_t m_holds{0};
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
    // Queues a function for the main thread (the event loop); once the loop has ended it is dropped.
    // Set by the application.
    std::function<void(std::move_only_function<void()>)> post_to_main;
    // Asks the exit handling to start the program anew once it has ended it, and ends the main loop.
    // Set by the application.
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
    // token and waits a short while for it before the process ends. Fails, without running the task,
    // when no thread can be started.
    Result<void> start_background_task(std::function<void(std::stop_token)> task) const;
    // Set once the program is ending: background work stops and removes what it has not finished.
    std::stop_token shutdown_token() const { return m_state->tasks.stop_token(); }
    // Queues a function for the main thread; it never runs on the calling thread, and once the main
    // loop has ended it is dropped without running.
    void run_on_main_thread(std::move_only_function<void()> fn) const;
    // What run_on_main_thread uses, for plugins that post on their own (kept without the handle).
    std::function<void(std::move_only_function<void()>)> main_thread_poster() const { return m_state->post_to_main; }
    // While it lives, the exit handling waits for the caller past its usual limit.
    [[nodiscard]] BackgroundTasks::ExitHold hold_exit() const { return m_state->tasks.hold_exit(); }
    // Ends the program through the shell's exit handling and starts it again; never returns. From a
    // background task, the task stops counting as running and waits for the main thread to do it.
    [[noreturn]] void restart_application() const;

private:
    std::shared_ptr<AppState> m_state;
};

}  // namespace shell
