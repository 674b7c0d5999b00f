#include "shell/core/exit_signals.hpp"

#include <glib-unix.h>
#include <signal.h>

namespace shell {

namespace {

constexpr int EXIT_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

bool ignored(int signal)
{
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
           current.sa_handler == SIG_IGN;
}

}  // namespace

ExitSignals::ExitSignals(std::function<void()> on_signal) : m_on_signal{std::move(on_signal)}
{
    for (int const signal : EXIT_SIGNALS) {
        if (!ignored(signal))
            m_sources.push_back(g_unix_signal_add(signal, &ExitSignals::on_signal, this));
    }
}

ExitSignals::~ExitSignals()
{
    // Removing the last source of a signal restores its default action.
    for (guint const source : m_sources)
        g_source_remove(source);
}

gboolean ExitSignals::on_signal(gpointer self)
{
    static_cast<ExitSignals*>(self)->m_on_signal();
    // The source stays: a later signal must not find the default action (ending the process at once)
    // while the exit is under way.
    return G_SOURCE_CONTINUE;
}

}  // namespace shell
