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

void ApplicationHandle::start_background_task(std::function<void()> task) const
{
    std::thread{std::move(task)}.detach();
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
