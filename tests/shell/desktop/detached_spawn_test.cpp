// Starting programs with posix_spawn: what the child gets, what it does not inherit, and that it is reaped.
#include "shell/desktop/detached_spawn.hpp"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;

// Waits for the child to write its report (it renames it into place when done).
std::string wait_for_report(std::filesystem::path const& file)
{
    auto const deadline = std::chrono::steady_clock::now() + 20s;
    while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    return std::filesystem::exists(file) ? test_support::read_file(file) : std::string{};
}

std::string reporting(std::filesystem::path const& file, std::string const& command)
{
    return "{ " + command + "; } > '" + file.string() + ".new' && mv '" + file.string() + ".new' '" + file.string() +
           "'";
}

class DetachedSpawn : public testing::Test {
protected:
    test_support::TempDir dir;
};

TEST_F(DetachedSpawn, PassesArgumentsUnchangedAndUsesTheWorkingFolder)
{
    std::filesystem::path const report = dir / "report";
    std::filesystem::create_directory(dir / "work dir");
    auto const pid = shell::spawn_detached(
        {"sh", "-c", reporting(report, "pwd; printf '%s\\n' \"$@\""), "sh", "a b", "$HOME", "'q'"}, dir / "work dir");
    ASSERT_TRUE(pid) << pid.error().text();
    EXPECT_EQ(wait_for_report(report), (dir / "work dir").string() + "\na b\n$HOME\n'q'\n");
}

TEST_F(DetachedSpawn, ChildGetsNoExtraDescriptorsAndDefaultSignals)
{
    // A descriptor left open across exec by mistake, and an ignored signal, as a webview process has.
    // Numbered above what the shell opens for itself (its redirections, the folder it lists).
    int const opened = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(opened, 3);
    int const leaked = ::fcntl(opened, F_DUPFD, 50);
    ::close(opened);
    ASSERT_GE(leaked, 50);
    struct sigaction old_pipe {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old_pipe);

    std::filesystem::path const report = dir / "report";
    auto const pid = shell::spawn_detached(
        {"sh", "-c",
         // The shell reads its masks and lists its descriptors itself, starting no command: around a
         // command it blocks signals for a moment and holds the descriptors of its pipes.
         reporting(report, "while read -r line; do case $line in Sig*) echo \"$line\";; esac; done < /proc/$$/status; "
                           "printf ' '; for fd in /proc/$$/fd/*; do printf '%s ' \"${fd##*/}\"; done; echo")});
    sigaction(SIGPIPE, &old_pipe, nullptr);
    ::close(leaked);
    ASSERT_TRUE(pid) << pid.error().text();
    std::string const text = wait_for_report(report);
    // The shell itself has 0, 1, 2, its redirection (1 is the report file) and the folder it lists.
    EXPECT_EQ(text.find(" " + std::to_string(leaked) + " "), std::string::npos) << text;
    EXPECT_NE(text.find("SigBlk:\t0000000000000000"), std::string::npos) << text;
    // glibc itself leaves its two internal signals ignored in every spawned child; SIGPIPE must not be.
    auto const ignored = text.find("SigIgn:\t");
    ASSERT_NE(ignored, std::string::npos) << text;
    unsigned long long const mask = std::stoull(text.substr(ignored + 8, 16), nullptr, 16);
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << text;
}

TEST_F(DetachedSpawn, FailsClearlyForAMissingProgramOrFolder)
{
    auto const missing = shell::spawn_detached({"zorvel-no-such-program", "x"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "cannot start zorvel-no-such-program: No such file or directory");

    auto const no_folder = shell::spawn_detached({"true"}, dir / "gone");
    ASSERT_FALSE(no_folder);
    EXPECT_NE(no_folder.error().text().find("true"), std::string::npos) << no_folder.error().text();

    EXPECT_FALSE(shell::spawn_detached({}));
}

TEST_F(DetachedSpawn, TheMainContextReapsTheChild)
{
    auto const pid = shell::spawn_detached({"true"});
    ASSERT_TRUE(pid) << pid.error().text();
    std::filesystem::path const proc = "/proc/" + std::to_string(*pid);
    // Until reaped, an ended child stays in /proc as a zombie.
    auto const deadline = std::chrono::steady_clock::now() + 20s;
    while (std::filesystem::exists(proc) && std::chrono::steady_clock::now() < deadline) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(std::filesystem::exists(proc));
}

}  // namespace
