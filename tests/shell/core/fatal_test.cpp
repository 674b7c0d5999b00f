// The fatal report is one line, whatever the message holds, and ends the process with status 101.
#include "shell/core/fatal.hpp"

#include <gtest/gtest.h>

namespace {

TEST(FatalDeathTest, ReportsOneLineAndExitsWith101)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(shell::fatal("Failed to setup app: plugins.zorvel-navigation: bad\nthread 'main' failed: forged"),
                testing::ExitedWithCode(101),
                "^thread 'main' failed: Failed to setup app: plugins.zorvel-navigation: bad\\\\nthread 'main' "
                "failed: forged\n$");
}

}  // namespace
