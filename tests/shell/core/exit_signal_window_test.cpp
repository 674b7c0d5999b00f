// The application's own exit path for SIGTERM, SIGINT and SIGHUP: when the signal comes, how often,
// and what the exit still waits for. Each scenario runs in a child run of this executable (running
// the application ends its process) and tells what it sees on standard error.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/core/application.hpp"
#include "support/process.hpp"

namespace {

using namespace std::chrono_literals;

constexpr char const* kScenarioVariable = "ZORVEL_TEST_EXIT_SCENARIO";
constexpr char const* kSignalVariable = "ZORVEL_TEST_EXIT_SIGNAL";

// Standard error is the only view into the child: one line per thing seen.
void tell(std::string const& line)
{
    std::string const text = line + "\n";
    (void)!::write(STDERR_FILENO, text.data(), text.size());
}

// Tells the run events in order as one line at Exit; a second Exit aborts.
class EventLog {
public:
    void record(shell::RunEvent event)
    {
        switch (event) {
        case shell::RunEvent::Ready: m_events += " ready"; return;
        case shell::RunEvent::ExitRequested: m_events += " exit-requested"; return;
        case shell::RunEvent::Exit:
            if (m_exited)
                std::abort();
            m_exited = true;
            tell("run events:" + m_events + " exit");
            return;
        }
    }

private:
    std::string m_events;
    bool m_exited{false};
};

// Builds an application without windows around `setup`, lets `before_run` act, and runs it.
[[noreturn]] void run_application(shell::SetupHook setup, std::function<void()> const& before_run)
{
    shell::Builder builder;
    builder.setup(std::move(setup));
    auto app = builder.build(shell::AppContext{});
    if (!app) {
        tell("not built: " + app.error().error.text());
        std::_Exit(3);
    }
    before_run();
    auto log = std::make_shared<EventLog>();
    app->run([log](shell::ApplicationHandle const&, shell::RunEvent event) { log->record(event); });
}

// The scenarios, by name; each gets the signal to send.
[[noreturn]] void play(std::string_view scenario, int signal)
{
    auto const tell_setup = [](shell::Application&) -> shell::Result<void> {
        tell("set up");
        return {};
    };
    auto const nothing = [] {};
    if (scenario == "while-running")
        run_application(
            [signal](shell::Application&) -> shell::Result<void> {
                ::raise(signal);
                return {};
            },
            nothing);
    if (scenario == "before-the-loop")
        run_application(tell_setup, [signal] {
            ::raise(signal);
            ::raise(SIGTERM);
            ::raise(signal);
            // GLib hands a signal to the loop from a thread of its own: give it the time to, so that
            // the loop usually sees the signal at its first turn.
            std::this_thread::sleep_for(100ms);
        });
    if (scenario == "during-the-exit-wait")
        run_application(
            [signal](shell::Application& app) -> shell::Result<void> {
                app.handle().start_background_task([signal](std::stop_token stop) {
                    while (!stop.stop_requested())
                        std::this_thread::sleep_for(5ms);
                    ::raise(signal);
                    ::raise(SIGTERM);
                    std::this_thread::sleep_for(300ms);
                    tell("task ended");
                });
                ::raise(signal);
                return {};
            },
            nothing);
    if (scenario == "during-a-chosen-restart")
        run_application(
            [signal](shell::Application& app) -> shell::Result<void> {
                app.handle().start_background_task([signal, handle = app.handle()](std::stop_token) {
                    auto const hold = handle.hold_exit();  // as when installing an update
                    ::raise(signal);
                    std::this_thread::sleep_for(500ms);
                    tell("installed");
                    handle.restart_application();
                });
                return {};
            },
            nothing);
    if (scenario == "started-ignored") {
        ::signal(signal, SIG_IGN);  // as nohup does with SIGHUP
        int const other = signal == SIGTERM ? SIGINT : SIGTERM;
        run_application(
            [signal, other](shell::Application& app) -> shell::Result<void> {
                ::raise(signal);
                app.handle().start_background_task([other](std::stop_token) {
                    std::this_thread::sleep_for(300ms);
                    tell("still running");
                    ::raise(other);
                });
                return {};
            },
            nothing);
    }
    tell("no such scenario");
    std::_Exit(3);
}

// The child's side: plays the scenario that the parent named, and never returns.
TEST(ExitSignalChild, DISABLED_Play)
{
    char const* scenario = std::getenv(kScenarioVariable);
    char const* signal = std::getenv(kSignalVariable);
    ASSERT_TRUE(scenario && signal) << "only run by the ExitSignal tests";
    play(scenario, std::atoi(signal));
}

struct Outcome {
    int exit_code{-1};              // -1 when ended by a signal
    std::vector<std::string> told;  // the lines of the scenario (and of a program started anew)
    std::string err;                // all of standard error
};

// Runs a scenario in a child run of this executable. The restart's program is a script that says
// "started anew"; the child's output is read to its end, that script's included.
Outcome play_in_child(std::string const& scenario, int signal)
{
    std::string const self = std::filesystem::read_symlink("/proc/self/exe").string();
    test_support::ProcessOptions options;
    options.env = {{kScenarioVariable, scenario},
                   {kSignalVariable, std::to_string(signal)},
                   {"APPIMAGE", std::string{ZORVEL_SOURCE_DIR} + "/tests/support/tell_started.sh"}};
    auto const result = test_support::run(
        {self, "--gtest_filter=ExitSignalChild.DISABLED_Play", "--gtest_also_run_disabled_tests"}, options);
    Outcome outcome{result.exit_code, {}, result.err};
    std::istringstream lines{result.err};
    for (std::string line; std::getline(lines, line);) {
        for (std::string_view const known : {"run events:", "set up", "task ended", "installed", "started anew",
                                             "still running", "not built", "no such scenario"})
            if (line.starts_with(known))
                outcome.told.push_back(line);
    }
    return outcome;
}

struct SignalCase {
    char const* name;
    int signal;
    friend void PrintTo(SignalCase const& c, std::ostream* out) { *out << c.name; }
};

class ExitSignal : public testing::TestWithParam<SignalCase> {
protected:
    void expect_told(std::string const& scenario, std::vector<std::string> const& expected)
    {
        Outcome const outcome = play_in_child(scenario, GetParam().signal);
        EXPECT_EQ(outcome.told, expected) << outcome.err;
        EXPECT_EQ(outcome.exit_code, 0) << "-1: ended by a signal; its standard error:\n" << outcome.err;
    }
};

// Signalled while it runs: the exit path, status 0.
TEST_P(ExitSignal, WhileRunningEndsThroughTheExitPath)
{
    expect_told("while-running", {"run events: ready exit-requested exit"});
}

// Signalled before the loop runs (during start-up), and again by the same and another signal: one
// exit with status 0. When the loop sees the signal before the start-up work, nothing is set up
// only to be closed again; when it sees it just after, what was set up is closed.
TEST_P(ExitSignal, BeforeTheLoopRunsEndsOnce)
{
    Outcome const outcome = play_in_child("before-the-loop", GetParam().signal);
    std::vector<std::string> const skipped{"run events: exit-requested exit"};
    std::vector<std::string> const set_up_first{"set up", "run events: ready exit-requested exit"};
    EXPECT_TRUE(outcome.told == skipped || outcome.told == set_up_first) << testing::PrintToString(outcome.told) << "\n"
                                                                         << outcome.err;
    std::cout << (outcome.told == skipped ? "start-up skipped\n" : "set up first\n");
    EXPECT_EQ(outcome.exit_code, 0) << "-1: ended by a signal; its standard error:\n" << outcome.err;
}

// The exit waits for a background task that is slow to stop, and more signals during that wait
// neither cut it short nor end the program a second time.
TEST_P(ExitSignal, DuringTheExitWaitChangesNothing)
{
    expect_told("during-the-exit-wait", {"run events: ready exit-requested exit", "task ended"});
}

// A signal while a restart the user chose is under way (an update being installed under an exit
// hold): the exit waits for it, and the program is started anew once.
TEST_P(ExitSignal, KeepsAChosenRestart)
{
    expect_told("during-a-chosen-restart", {"run events: ready exit-requested exit", "installed", "started anew"});
}

// A signal that the program was started with ignored (SIGHUP under nohup) stays ignored; the others
// still end it.
TEST_P(ExitSignal, IgnoredAtStartStaysIgnored)
{
    expect_told("started-ignored", {"still running", "run events: ready exit-requested exit"});
}

constexpr SignalCase kSignals[] = {{"Term", SIGTERM}, {"Int", SIGINT}, {"Hup", SIGHUP}};
INSTANTIATE_TEST_SUITE_P(Signals, ExitSignal, testing::ValuesIn(kSignals),
                         [](testing::TestParamInfo<SignalCase> const& info) { return std::string{info.param.name}; });

}  // namespace
