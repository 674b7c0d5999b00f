// The page scripts hold the bridge's limits as bridge_limits.hpp writes them.
#include <gtest/gtest.h>

#include "shell/app/bridge_limits.hpp"
#include "shell/app/page_scripts.hpp"
#include "shell/base/json_text.hpp"

namespace {

namespace scripts = shell::page_scripts;

TEST(PageScripts, TheBridgeLimitsAreWrittenInFromTheHeader)
{
    std::string const limits =
        shell::compact_json({{"depthRefusal", "command arguments exceed the bridge's nesting limit of 128 levels"},
                             {"maxMessageBytes", shell::BRIDGE_LIMITS.max_bytes},
                             {"sizeRefusal", "command call exceeds the bridge's size limit of 4 MiB"}});
    EXPECT_EQ(scripts::with_bridge_limits("a(ZORVEL_BRIDGE_LIMITS, ZORVEL_BRIDGE_LIMITS);"),
              "a(" + limits + ", " + limits + ");");
    EXPECT_EQ(scripts::with_bridge_limits("no limits"), "no limits");
    for (std::string_view script : {scripts::bridge, scripts::core}) {
        EXPECT_NE(script.find("const LIMITS = " + limits + ";"), std::string_view::npos);
        EXPECT_EQ(script.find(scripts::BRIDGE_LIMITS_NAME), std::string_view::npos);
    }
}

}  // namespace
