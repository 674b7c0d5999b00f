// Work handed to the main thread from any thread, run by the main loop in the order it was posted.
#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace shell {

using MainThreadWork = std::move_only_function<void()>;

// Posted work only ever runs on the thread that iterates the default main context, never inline on
// the posting thread, even while no loop runs. Once closed (the main loop has ended), queued work is
// dropped on the closing thread and later work is dropped by post() at once.
class MainThreadQueue : public std::enable_shared_from_this<MainThreadQueue> {
    // Only create() can name the key: a queue always lives in a shared_ptr.
    struct Key {
        explicit Key() = default;
    };

public:
    static std::shared_ptr<MainThreadQueue> create();
    explicit MainThreadQueue(Key) {}

    // Any thread. Returns false when the work was dropped because the queue is closed.
    bool post(MainThreadWork work);
    // Main thread, after the loop has ended.
    void close();

private:
    static int run_pending(void* self);
    void attach_source();

    std::mutex m_mutex;
    std::deque<MainThreadWork> m_pending;
    bool m_open{true};
    bool m_scheduled{false};  // an idle source is attached and will run the pending work
};

}  // namespace shell
