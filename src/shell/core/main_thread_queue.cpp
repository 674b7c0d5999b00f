#include "shell/core/main_thread_queue.hpp"

#include <glib.h>

#include <utility>

namespace shell {

std::shared_ptr<MainThreadQueue> MainThreadQueue::create()
{
    return std::make_shared<MainThreadQueue>(Key{});
}

bool MainThreadQueue::post(MainThreadWork work)
{
    std::unique_lock lock{m_mutex};
    if (!m_open) {
        lock.unlock();
        return false;  // `work` is destroyed here, on the posting thread, without running
    }
    m_pending.push_back(std::move(work));
    if (!m_scheduled) {
        m_scheduled = true;
        attach_source();
    }
    return true;
}

void MainThreadQueue::attach_source()
{
    // An idle source only runs when the default context is iterated, that is on the main thread.
    // (g_main_context_invoke would run the work at once on the calling thread whenever no thread owns
    // the context, as between the end of the main loop and the end of the process.)
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    auto keep = std::make_unique<std::shared_ptr<MainThreadQueue>>(shared_from_this());
    g_source_set_callback(source, run_pending, keep.release(), [](void* data) {
        std::unique_ptr<std::shared_ptr<MainThreadQueue>>{static_cast<std::shared_ptr<MainThreadQueue>*>(data)};
    });
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

int MainThreadQueue::run_pending(void* data)
{
    auto& self = **static_cast<std::shared_ptr<MainThreadQueue>*>(data);
    std::deque<MainThreadWork> batch;
    {
        std::lock_guard lock{self.m_mutex};
        self.m_scheduled = false;
        if (!self.m_open)
            return G_SOURCE_REMOVE;
        batch.swap(self.m_pending);
    }
    for (auto& work : batch)
        work();
    return G_SOURCE_REMOVE;
}

void MainThreadQueue::close()
{
    std::deque<MainThreadWork> dropped;
    {
        std::lock_guard lock{m_mutex};
        m_open = false;
        dropped.swap(m_pending);
    }
    // `dropped` is destroyed here, outside the lock: dropping work may post or free more.
}

}  // namespace shell
