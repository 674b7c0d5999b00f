// The signals that end a session (SIGTERM at logout, SIGHUP when the terminal closes, SIGINT for
// Ctrl-C), handed to the main loop so that they end the program the way closing its window does.
#pragma once
#include <glib.h>

#include <functional>
#include <vector>

namespace shell {

class ExitSignals {
public:
    // Main thread. From now on each of the signals runs `on_signal` on the main loop instead of
    // killing the process; signals that come before the loop runs wait for it. A signal that the
    // process was started with ignored (SIGHUP under nohup, SIGINT in a background job) stays ignored.
    explicit ExitSignals(std::function<void()> on_signal);
    ExitSignals(ExitSignals const&) = delete;
    ExitSignals& operator=(ExitSignals const&) = delete;
    // The signals get their default action back.
    ~ExitSignals();

private:
    static gboolean on_signal(gpointer self);

    std::function<void()> m_on_signal;
    std::vector<guint> m_sources;
};

}  // namespace shell
