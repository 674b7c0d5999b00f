// One worker thread that runs desktop launches one at a time, in the order they were asked for.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "shell/base/result.hpp"

namespace shell {

// Starting an application or asking the file manager can take a while (finding the application,
// starting the process, waiting for the bus), so none of it runs on the event loop. A burst of
// requests waits here in line instead of starting that many threads or processes at once.
class LaunchQueue {
public:
    using Job = std::function<Result<void>()>;

    LaunchQueue() = default;
    LaunchQueue(LaunchQueue const&) = delete;
    LaunchQueue& operator=(LaunchQueue const&) = delete;
    // Lets the running job finish; jobs still waiting are dropped (their waiters get an error).
    ~LaunchQueue();

    // Returns at once; the job's result is dropped.
    void post(Job job);
    // Waits on the calling thread until the worker has run the job; its result. Never call it from a job.
    Result<void> run(Job job);

private:
    void start_worker_locked();
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping{false};
    std::thread m_worker;  // started with the first job
};

}  // namespace shell
