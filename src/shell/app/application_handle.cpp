#include "shell/app/application_handle.hpp"

#include <thread>

namespace shell {

Plugin* ApplicationHandle::plugin(std::string_view name) const
{
    for (auto const& p : m_state->plugins)
        if (p->name() == name)
            return p.get();
    return nullptr;
}

void BackgroundTasks::start(std::function<void(std::stop_token)> task)
{
    {
        std::lock_guard lock{m_mutex};
        ++m_running;
    }
    std::thread{[this, task = std::move(task)] {
        task(m_stop.get_token());
        std::lock_guard lock{m_mutex};
        if (--m_running == 0)
            m_idle.notify_all();
    }}.detach();
}

bool BackgroundTasks::wait_until_idle(std::chrono::milliseconds limit)
{
    std::unique_lock lock{m_mutex};
    return m_idle.wait_for(lock, limit, [this] { return m_running == 0; });
}

void ApplicationHandle::start_background_task(std::function<void(std::stop_token)> task) const
{
    m_state->tasks.start(std::move(task));
}

void ApplicationHandle::run_on_main_thread(std::function<void()> fn) const
{
    m_state->post_to_main(std::move(fn));
}

void ApplicationHandle::restart_application() const
{
    m_state->restart();
    // The restart replaces the process from the main thread; a caller on another thread waits for it.
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours{1});
}

}  // namespace shell
