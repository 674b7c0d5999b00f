#include "shell/desktop/launch_queue.hpp"

#include <future>
#include <memory>

namespace shell {

LaunchQueue::~LaunchQueue()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock{m_mutex};
        m_stopping = true;
        dropped.swap(m_jobs);
    }
    m_wake.notify_all();
    dropped.clear();  // outside the lock: a dropped job's promise wakes its waiter
    if (m_worker.joinable())
        m_worker.join();
}

void LaunchQueue::post(Job job)
{
    {
        std::lock_guard lock{m_mutex};
        if (m_stopping)
            return;
        m_jobs.push_back([job = std::move(job)] { (void)job(); });
        start_worker_locked();
    }
    m_wake.notify_one();
}

Result<void> LaunchQueue::run(Job job)
{
    auto task = std::make_shared<std::packaged_task<Result<void>()>>(std::move(job));
    std::future<Result<void>> done = task->get_future();
    {
        std::lock_guard lock{m_mutex};
        if (m_stopping)
            return fail("the program is ending");
        // The queue holds the only reference, so dropping the job breaks the promise and wakes us.
        m_jobs.push_back([task = std::move(task)] { (*task)(); });
        start_worker_locked();
    }
    m_wake.notify_one();
    try {
        return done.get();
    } catch (std::future_error const&) {
        return fail("the program is ending");  // dropped unrun by the destructor
    }
}

void LaunchQueue::start_worker_locked()
{
    if (!m_worker.joinable())
        m_worker = std::thread{[this] { work(); }};
}

void LaunchQueue::work()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock{m_mutex};
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

}  // namespace shell
