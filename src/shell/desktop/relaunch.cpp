#include "shell/desktop/relaunch.hpp"

#include <fmt/format.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace shell {
namespace {

// The arguments this process was started with, from /proc/self/cmdline.
std::vector<std::string> own_arguments()
{
    std::ifstream in{"/proc/self/cmdline", std::ios::binary};
    std::string const all{std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < all.size()) {
        auto const end = all.find('\0', start);
        args.emplace_back(all.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return args;
}

}  // namespace

std::filesystem::path program_launch_path()
{
    if (char const* appimage = std::getenv("APPIMAGE"); appimage && *appimage)
        return appimage;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path{"/proc/self/exe"} : exe;
}

Result<void> relaunch_program()
{
    auto const program = program_launch_path().string();
    auto const own = own_arguments();
    std::vector<std::string> args{program};
    if (own.size() > 1)
        args.insert(args.end(), own.begin() + 1, own.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The new instance gets a session of its own, so it outlives this process and its terminal group.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    int const status = posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (status != 0)
        return fail(fmt::format("failed to start {} again: {}", program, std::strerror(status)));
    return {};
}

}  // namespace shell
