#include "shell/desktop/detached_spawn.hpp"

#include <glib.h>
#include <signal.h>
#include <spawn.h>

#include <system_error>

#include <fmt/format.h>

extern char** environ;

namespace shell {

namespace {

class SpawnSetup {
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    SpawnSetup(SpawnSetup const&) = delete;
    SpawnSetup& operator=(SpawnSetup const&) = delete;
    ~SpawnSetup()
    {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

void forget_child(GPid pid, gint, gpointer)
{
    g_spawn_close_pid(pid);
}

}  // namespace

Result<pid_t> spawn_detached(std::vector<std::string> const& argv,
                             std::optional<std::filesystem::path> const& working_dir)
{
    if (argv.empty())
        return fail("no program to start");
    SpawnSetup setup;
    // Descriptors this process opened without close-on-exec (sockets, pipes) stay ours.
    int status = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    if (status == 0 && working_dir)
        status = posix_spawn_file_actions_addchdir_np(&setup.actions, working_dir->c_str());
    // The calling thread may block signals and the program may ignore some (SIGPIPE); an application
    // started from here should not inherit either.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    if (status == 0)
        status = posix_spawnattr_setsigmask(&setup.attributes, &none);
    if (status == 0)
        status = posix_spawnattr_setsigdefault(&setup.attributes, &all);
    if (status == 0)
        status = posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (status != 0)
        return fail(
            fmt::format("cannot prepare to start {}: {}", argv.front(), std::system_category().message(status)));

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (auto const& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = 0;
    status = posix_spawnp(&pid, args.front(), &setup.actions, &setup.attributes, args.data(), environ);
    if (status != 0)
        return fail(fmt::format("cannot start {}: {}", argv.front(), std::system_category().message(status)));

    // The child outlives this call; the main context collects its exit status so it leaves no zombie.
    GSource* watch = g_child_watch_source_new(pid);
    g_source_set_callback(watch, G_SOURCE_FUNC(forget_child), nullptr, nullptr);
    g_source_attach(watch, nullptr);
    g_source_unref(watch);
    return pid;
}

}  // namespace shell
