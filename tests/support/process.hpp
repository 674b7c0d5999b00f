// Child processes for tests: run a command to its end, or keep a helper (a server) running for a scope.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct RunResult {
    int exit_code{-1};  // -1 when killed by a signal or not started
    std::string out;
    std::string err;
};

struct ProcessOptions {
    // Added to (or replacing in) the inherited environment of the child only.
    std::vector<std::pair<std::string, std::string>> env;
    std::optional<std::filesystem::path> working_dir;
};

// Runs `argv` (argv[0] looked up in PATH) to its end and collects both outputs.
RunResult run(std::vector<std::string> const& argv, ProcessOptions const& options = {});

// A running child whose standard output is readable line by line; standard error is inherited, so a
// helper's complaints show up in the test log. Killed (SIGTERM, then SIGKILL) and reaped when it goes.
class ChildProcess {
public:
    static ChildProcess start(std::vector<std::string> const& argv, ProcessOptions const& options = {});
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(ChildProcess const&) = delete;
    ~ChildProcess();

    pid_t pid() const { return m_pid; }
    // The next line of standard output without its line feed; nothing on time-out or end of output.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    // Waits up to `timeout` for the child to end by itself and reaps it: its wait status (see
    // waitpid), or nothing when it still runs.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
    // Stops the child now and returns its exit code (-1 for a signal).
    int stop();

private:
    ChildProcess(pid_t pid, int out_fd) : m_pid{pid}, m_out{out_fd} {}
    pid_t m_pid{-1};
    int m_out{-1};
    std::string m_buffer;
};

}  // namespace test_support
