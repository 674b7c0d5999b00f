#include "shell/desktop/relaunch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

TEST(Relaunch, StartsTheAppImageWithOurArguments)
{
    test_support::TempDir dir{"zorvel-relaunch"};
    auto const record = dir / "started";
    auto const appimage = dir / "zorvel.AppImage";
    // Records its arguments, one per line, then a marker that it finished.
    test_support::write_file(appimage,
                             "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + record.string() + ".tmp'\nmv '" +
                                 record.string() + ".tmp' '" + record.string() + "'\n",
                             0755);
    test_support::ScopedEnv env;
    env.set("APPIMAGE", appimage.string());
    EXPECT_EQ(shell::program_launch_path(), appimage);

    ASSERT_TRUE(shell::relaunch_program());
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds{60};
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds{20});
    ASSERT_TRUE(std::filesystem::exists(record));
    // This test binary's own arguments come after the program path, one per line.
    std::string const cmdline = test_support::read_file("/proc/self/cmdline");
    std::string expected;
    for (auto pos = cmdline.find('\0'); pos != std::string::npos && pos + 1 < cmdline.size();) {
        auto const end = cmdline.find('\0', pos + 1);
        expected += cmdline.substr(pos + 1, end - pos - 1) + "\n";
        pos = end;
    }
    EXPECT_EQ(test_support::read_file(record), expected);
}

TEST(Relaunch, MissingProgramIsAnError)
{
    test_support::ScopedEnv env;
    env.set("APPIMAGE", "/nonexistent/zorvel.AppImage");
    auto const started = shell::relaunch_program();
    ASSERT_FALSE(started);
    EXPECT_NE(started.error().text().find("/nonexistent/zorvel.AppImage"), std::string::npos);
}

TEST(Relaunch, WithoutAppImageTheRunningExecutable)
{
    test_support::ScopedEnv env;
    env.unset("APPIMAGE");
    EXPECT_EQ(shell::program_launch_path(), std::filesystem::read_symlink("/proc/self/exe"));
}

}  // namespace
