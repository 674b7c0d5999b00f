#include "shell/desktop/launch_queue.hpp"

#include <future>
#include <memory>

#include <fmt/format.h>

#include "shell/desktop/stderr_line.hpp"

namespace shell {

namespace {

std::string seconds_text(LaunchLimit::Clock::duration duration)
{
    return fmt::format("{:g} s", std::chrono::duration<double>(duration).count());
}

}  // namespace

LaunchQueue::LaunchQueue(LaunchRule rule, Now now) : m_rule{rule}, m_now{std::move(now)}, m_limit{rule} {}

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

Result<void> LaunchQueue::post(Job job)
{
    Admission admission = Admission::Start;
    {
        std::lock_guard lock{m_mutex};
        if (m_stopping)
            return fail("the program is ending: the launch was not queued");
        admission = m_limit.admit(m_now());
        if (admission == Admission::Start) {
            m_jobs.push_back([job = std::move(job)] { (void)job(); });
            start_worker_locked();
        }
    }
    if (admission != Admission::Start)
        return refuse(admission);
    m_wake.notify_one();
    return {};
}

Result<void> LaunchQueue::run(Job job)
{
    auto task = std::make_shared<std::packaged_task<Result<void>()>>(std::move(job));
    std::future<Result<void>> done = task->get_future();
    Admission admission = Admission::Start;
    {
        std::lock_guard lock{m_mutex};
        if (m_stopping)
            return fail("the program is ending: the launch was not queued");
        admission = m_limit.admit(m_now());
        if (admission == Admission::Start) {
            // The queue holds the only reference, so dropping the job breaks the promise and wakes us.
            m_jobs.push_back([task = std::move(task)] { (*task)(); });
            start_worker_locked();
        }
    }
    if (admission != Admission::Start)
        return refuse(admission);
    m_wake.notify_one();
    try {
        return done.get();
    } catch (std::future_error const&) {
        return fail("the program is ending: the launch was dropped before its turn");
    }
}

Result<void> LaunchQueue::refuse(Admission admission) const
{
    std::string const pause = seconds_text(m_rule.refill);
    if (admission == Admission::RefuseFirst)
        write_stderr_line(fmt::format(
            "too many launches at once: links, files and folders are dropped until none is asked for {}", pause));
    return fail(fmt::format("too many launches at once: refused until none is asked for {}", pause));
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
