// Fatal start-up paths of the built program: exit status 101 and the exact texts.
#include <gtest/gtest.h>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

using test_support::run;

std::string program(char const* name)
{
    return std::string{ZORVEL_BINARY_DIR} + "/tests/" + name;
}

test_support::ProcessOptions isolated_home(test_support::TempDir const& home)
{
    test_support::ProcessOptions options;
    options.env = {{"HOME", home.path().string()},
                   {"XDG_DATA_HOME", (home / "data").string()},
                   {"XDG_CONFIG_HOME", (home / "config").string()},
                   {"XDG_CACHE_HOME", (home / "cache").string()}};
    return options;
}

TEST(Startup, ContextThatFailsToParseEndsWithStatus101)
{
    test_support::TempDir home;
    auto result = run({program("zorvel_test_bad_context")}, isolated_home(home));
    EXPECT_EQ(result.exit_code, 101);
    EXPECT_NE(result.err.find("thread 'app-context' failed"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("exa mple.test"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("\nthe generated application context failed during its creation\n"), std::string::npos)
        << result.err;
}

TEST(Startup, InvalidNavigationSectionStopsSetup)
{
    test_support::TempDir home;
    auto result = run({program("zorvel_test_bad_guard")}, isolated_home(home));
    EXPECT_EQ(result.exit_code, 101);
    EXPECT_NE(result.err.find("Failed to setup app: error encountered during setup hook: "
                              "plugins.zorvel-navigation: guardedDomain must be a string\n"),
              std::string::npos)
        << result.err;
}

TEST(Startup, NoDisplayEndsWithToolkitFailure)
{
    test_support::TempDir home;
    auto options = isolated_home(home);
    options.env.emplace_back("DISPLAY", "");
    options.env.emplace_back("WAYLAND_DISPLAY", "");
    auto result = run({std::string{ZORVEL_BINARY_DIR} + "/zorvel"}, options);
    EXPECT_EQ(result.exit_code, 101);
    EXPECT_NE(result.err.find("Failed to initialize gtk backend!: "), std::string::npos) << result.err;
}

}  // namespace
