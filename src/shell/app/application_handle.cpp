#include "shell/app/application_handle.hpp"

#include <unistd.h>

#include <system_error>
#include <thread>

namespace shell {
namespace {

// What a background task's thread knows about itself.
struct TaskThread {
    BackgroundTasks const* tasks{nullptr};  // the set whose task runs on this thread
    std::size_t holds{0};                   // exit holds taken on this thread
    bool handed_over{false};                // wait_for_process_end was called
};
thread_local TaskThread t_task;

}  // namespace

Plugin* ApplicationHandle::plugin(std::string_view name) const
{
    for (auto const& p : m_state->plugins)
        if (p->name() == name)
            return p.get();
    return nullptr;
}

BackgroundTasks::ExitHold::ExitHold(BackgroundTasks* tasks) : m_tasks{tasks}
{
    std::lock_guard lock{m_tasks->m_mutex};
    ++m_tasks->m_holds;
    if (t_task.tasks == m_tasks)
        ++t_task.holds;
}

BackgroundTasks::ExitHold::~ExitHold()
{
    m_tasks->release_hold();
}

void BackgroundTasks::release_hold()
{
    std::lock_guard lock{m_mutex};
    if (t_task.tasks == this)
        --t_task.holds;
    --m_holds;
    m_changed.notify_all();
}

Result<void> BackgroundTasks::start(std::function<void(std::stop_token)> task)
{
    {
        std::lock_guard lock{m_mutex};
        ++m_running;
    }
    try {
        std::thread{[this, task = std::move(task)]() mutable {
            t_task.tasks = this;
            task(m_stop.get_token());
            // What the task holds goes before the exit handling may see it ended and end the process.
            task = nullptr;
            std::lock_guard lock{m_mutex};
            --m_running;
            m_changed.notify_all();
        }}.detach();
    } catch (std::system_error const& error) {
        // Out of threads or memory for a stack: callers run on the event loop, where an exception
        // must not go.
        std::lock_guard lock{m_mutex};
        --m_running;
        m_changed.notify_all();
        return fail("cannot start a thread: " + error.code().message());
    }
    return {};
}

void BackgroundTasks::wait_for_process_end()
{
    {
        std::lock_guard lock{m_mutex};
        if (t_task.tasks == this && !t_task.handed_over) {
            t_task.handed_over = true;
            --m_running;
            m_holds -= t_task.holds;
            t_task.holds = 0;
            m_changed.notify_all();
        }
    }
    // Touches nothing from here on, so the process may end (and destroy its statics) at any time.
    for (;;)
        ::pause();
}

bool BackgroundTasks::wait_until_idle(std::chrono::milliseconds limit, std::chrono::milliseconds hold_limit)
{
    std::unique_lock lock{m_mutex};
    if (m_changed.wait_for(lock, limit, [this] { return m_running == 0; }))
        return true;
    if (m_holds == 0)
        return false;
    bool const let_go = m_changed.wait_for(lock, hold_limit, [this] { return m_running == 0 || m_holds == 0; });
    if (m_running == 0)
        return true;
    if (!let_go)
        return false;
    // A task lets go of its hold just before it ends: give it the ordinary time to end.
    return m_changed.wait_for(lock, limit, [this] { return m_running == 0; });
}

Result<void> ApplicationHandle::start_background_task(std::function<void(std::stop_token)> task) const
{
    return m_state->tasks.start(std::move(task));
}

void ApplicationHandle::run_on_main_thread(std::move_only_function<void()> fn) const
{
    m_state->post_to_main(std::move(fn));
}

void ApplicationHandle::restart_application() const
{
    m_state->restart();
    // Called on the main thread, the restart has already ended the process; from any other thread the
    // main thread does it.
    m_state->tasks.wait_for_process_end();
}

}  // namespace shell
