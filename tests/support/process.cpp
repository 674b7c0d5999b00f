#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace test_support {

namespace {

struct Pipe {
    int read{-1};
    int write{-1};
};

Pipe make_pipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error{std::string{"pipe: "} + std::strerror(errno)};
    return {fds[0], fds[1]};
}

// The child's environment: ours with the options' variables set.
std::vector<std::string> child_environment(ProcessOptions const& options)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view const entry{*e};
        std::string_view const name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (auto const& [key, value] : options.env)
            replaced = replaced || key == name;
        if (!replaced)
            env.emplace_back(entry);
    }
    for (auto const& [key, value] : options.env)
        env.push_back(key + "=" + value);
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    for (auto& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Spawns with standard output (and optionally standard error) on pipes.
pid_t spawn(std::vector<std::string> argv, ProcessOptions const& options, int out_fd, int err_fd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    if (err_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
    if (options.working_dir)
        posix_spawn_file_actions_addchdir_np(&actions, options.working_dir->c_str());
    // The child handles signals as if started from a desktop, whatever the test runner ignores or
    // blocks (a background job ignores SIGINT): tests send it signals.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<std::string> env = child_environment(options);
    std::vector<char*> argv_ptrs = pointers(argv);
    std::vector<char*> env_ptrs = pointers(env);
    pid_t pid = -1;
    int const rc = ::posix_spawnp(&pid, argv_ptrs[0], &actions, &attributes, argv_ptrs.data(), env_ptrs.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error{"cannot start " + argv[0] + ": " + std::strerror(rc)};
    return pid;
}

int wait_for(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

RunResult run(std::vector<std::string> const& argv, ProcessOptions const& options)
{
    Pipe out = make_pipe();
    Pipe err = make_pipe();
    pid_t const pid = spawn(argv, options, out.write, err.write);
    ::close(out.write);
    ::close(err.write);
    RunResult result;
    pollfd fds[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
    int open_count = 2;
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            ssize_t const n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    result.exit_code = wait_for(pid);
    return result;
}

ChildProcess ChildProcess::start(std::vector<std::string> const& argv, ProcessOptions const& options)
{
    Pipe out = make_pipe();
    pid_t const pid = spawn(argv, options, out.write, -1);
    ::close(out.write);
    return ChildProcess{pid, out.read};
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid{std::exchange(other.m_pid, -1)}, m_out{std::exchange(other.m_out, -1)}, m_buffer{std::move(other.m_buffer)}
{}

ChildProcess::~ChildProcess()
{
    stop();
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout)
{
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (std::size_t const nl = m_buffer.find('\n'); nl != std::string::npos) {
            std::string line = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            return line;
        }
        if (m_out < 0)
            return std::nullopt;
        auto const left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd fd{m_out, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        ssize_t const n = ::read(m_out, buffer, sizeof buffer);
        if (n <= 0) {
            ::close(m_out);
            m_out = -1;
            continue;
        }
        m_buffer.append(buffer, static_cast<std::size_t>(n));
    }
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds timeout)
{
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    while (m_pid > 0) {
        int status = 0;
        pid_t const done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_pid = -1;
            return status;
        }
        if (done < 0 && errno != EINTR)
            return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds{20});
    }
    return std::nullopt;
}

int ChildProcess::stop()
{
    if (m_out >= 0) {
        ::close(m_out);
        m_out = -1;
    }
    if (m_pid <= 0)
        return -1;
    pid_t const pid = std::exchange(m_pid, -1);
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        int status = 0;
        pid_t const done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds{20});
    }
    ::kill(pid, SIGKILL);
    return wait_for(pid);
}

}  // namespace test_support
