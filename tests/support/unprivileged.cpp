#include "support/unprivileged.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace test_support {

namespace {

struct Account {
    uid_t uid;
    gid_t gid;
};

Account unprivileged_account()
{
    passwd const* entry = ::getpwnam("nobody");
    if (!entry)
        throw std::runtime_error{"there is no user \"nobody\" to run as"};
    return {entry->pw_uid, entry->pw_gid};
}

void write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t const n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// In the child: drop root for good (groups, then group, then user), and check that it stuck.
bool drop_root(Account account, std::string& why)
{
    if (::setgroups(0, nullptr) != 0 || ::setresgid(account.gid, account.gid, account.gid) != 0 ||
        ::setresuid(account.uid, account.uid, account.uid) != 0) {
        why = std::string{"cannot give up root: "} + std::strerror(errno);
        return false;
    }
    if (::geteuid() == 0 || ::setuid(0) == 0) {
        why = "still root after giving it up";
        return false;
    }
    return true;
}

}  // namespace

void give_to_unprivileged_user(std::filesystem::path const& path)
{
    if (::geteuid() != 0)
        return;
    Account const account = unprivileged_account();
    auto give = [&](std::filesystem::path const& p) {
        if (::lchown(p.c_str(), account.uid, account.gid) != 0)
            throw std::runtime_error{"chown " + p.string() + ": " + std::strerror(errno)};
    };
    give(path);
    if (std::filesystem::is_directory(std::filesystem::symlink_status(path))) {
        for (auto const& entry : std::filesystem::recursive_directory_iterator(path))
            give(entry.path());
    }
}

RunResult run_unprivileged(std::function<std::string()> const& body)
{
    bool const as_root = ::geteuid() == 0;
    Account const account = as_root ? unprivileged_account() : Account{::getuid(), ::getgid()};
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error{std::string{"pipe: "} + std::strerror(errno)};
    pid_t const pid = ::fork();
    if (pid < 0)
        throw std::runtime_error{std::string{"fork: "} + std::strerror(errno)};
    if (pid == 0) {
        ::close(out[0]);
        ::close(err[0]);
        std::string why;
        if (as_root && !drop_root(account, why)) {
            write_all(err[1], why);
            ::_exit(2);
        }
        try {
            write_all(out[1], body());
        } catch (std::exception const& e) {
            write_all(err[1], std::string{"the unprivileged part threw: "} + e.what());
            ::_exit(3);
        }
        // No exit handlers: they belong to the test process, not to this copy of it.
        ::_exit(0);
    }
    ::close(out[1]);
    ::close(err[1]);
    RunResult result;
    auto drain = [](int fd, std::string& into) {
        char buffer[4096];
        for (;;) {
            ssize_t const n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            into.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
    };
    // The body's answer is small (an error text), so reading one pipe to its end and then the
    // other cannot block the child.
    drain(out[0], result.out);
    drain(err[0], result.err);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace test_support
