// One worker thread that runs desktop launches one at a time, in the order they were asked for, and
// the limit that every launch passes on its way in.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "shell/base/result.hpp"
#include "shell/desktop/launch_limit.hpp"

namespace shell {

// Starting an application or asking the file manager can take a while (finding the application,
// starting the process, waiting for the bus), so none of it runs on the event loop. A burst of
// requests waits here in line instead of starting that many threads or processes at once, and a flood
// is cut off by the limit before it is queued: the excess is refused with an error, and the first
// refusal of each burst is reported on standard error.
class LaunchQueue {
public:
    using Job = std::function<Result<void>()>;
    using Now = std::function<LaunchLimit::Clock::time_point()>;

    // `now` is read under the queue's lock each time a job is asked for.
    explicit LaunchQueue(LaunchRule rule, Now now = &LaunchLimit::Clock::now);
    LaunchQueue(LaunchQueue const&) = delete;
    LaunchQueue& operator=(LaunchQueue const&) = delete;
    // Lets the running job finish; jobs still waiting are dropped (their waiters get an error that says
    // so, unlike the one for a job asked for once the end has begun).
    ~LaunchQueue();

    // Returns at once; the job's result is dropped. Fails when the job is refused or the program is ending.
    Result<void> post(Job job);
    // Waits on the calling thread until the worker has run the job; its result. Fails at once when the
    // job is refused. Never call it from a job.
    Result<void> run(Job job);

private:
    // The refusal's error; the first refusal of a burst is also reported on standard error.
    Result<void> refuse(Admission admission) const;
    void start_worker_locked();
    void work();

    LaunchRule const m_rule;
    Now const m_now;
    std::mutex m_mutex;
    LaunchLimit m_limit;  // guarded by m_mutex
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping{false};
    std::thread m_worker;  // started with the first job
};

}  // namespace shell
