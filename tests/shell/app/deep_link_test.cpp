// The deep-link handler's reading of the command line.
#include <gtest/gtest.h>

#include "shell/app/deep_link_plugin.hpp"

namespace {

struct DeepLinkCase {
    char const* name;
    std::vector<std::string> args;
    std::optional<std::string> current;
};

class DeepLink : public testing::TestWithParam<DeepLinkCase> {};

shell::JsonValue const SETTINGS{{"desktop", {{"schemes", {"zorvel"}}}}};

TEST_P(DeepLink, ReadsOnlyALoneUrlOfAConfiguredScheme)
{
    shell::ApplicationHandle app{std::make_shared<shell::AppState>()};
    shell::DeepLinkPlugin plugin{GetParam().args};
    ASSERT_TRUE(plugin.initialize(app, SETTINGS));
    if (GetParam().current) {
        ASSERT_TRUE(plugin.current());
        EXPECT_EQ(*plugin.current(), std::vector<std::string>{*GetParam().current});
        auto answer = plugin.invoke("get_current", {}, {});
        ASSERT_TRUE(answer && *answer);
        EXPECT_EQ(**answer, shell::JsonValue::array({*GetParam().current}));
    } else {
        EXPECT_FALSE(plugin.current());
        EXPECT_TRUE((*plugin.invoke("get_current", {}, {}))->is_null());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeepLink,
    testing::Values(DeepLinkCase{"lone_url", {"zorvel", "zorvel://open/chat?id=1"}, "zorvel://open/chat?id=1"},
                    DeepLinkCase{"scheme_in_capitals", {"zorvel", "ZORVEL://x"}, "zorvel://x"},
                    DeepLinkCase{"second_argument_cancels", {"zorvel", "zorvel://x", "--y"}, std::nullopt},
                    DeepLinkCase{"other_scheme", {"zorvel", "https://zorvel.app/"}, std::nullopt},
                    DeepLinkCase{"not_a_url", {"zorvel", "just text"}, std::nullopt},
                    DeepLinkCase{"no_argument", {"zorvel"}, std::nullopt}),
    [](auto const& info) { return std::string{info.param.name}; });

TEST(DeepLinkEvent, WaitsForTheFirstListener)
{
    auto state = std::make_shared<shell::AppState>();
    shell::ApplicationHandle app{state};
    shell::DeepLinkPlugin plugin{{"zorvel", "zorvel://x"}};
    ASSERT_TRUE(plugin.initialize(app, SETTINGS));
    std::vector<std::string> delivered;
    app.events().attach_webview("main", [&](std::string const&, std::string const& m) { delivered.push_back(m); });
    ASSERT_TRUE(app.events().listen("main", "document", shell::DEEP_LINK_EVENT));
    ASSERT_EQ(delivered.size(), 1u);
    auto message = shell::JsonValue::parse(delivered[0]);
    EXPECT_EQ(message["event"], "deep-link://new-url");
    EXPECT_EQ(message["payload"], shell::JsonValue::array({"zorvel://x"}));
}

TEST(DeepLinkSettings, WithoutSettingsTheCommandLineIsIgnored)
{
    shell::ApplicationHandle app{std::make_shared<shell::AppState>()};
    shell::DeepLinkPlugin plugin{{"zorvel", "zorvel://x"}};
    ASSERT_TRUE(plugin.initialize(app, shell::JsonValue{}));
    EXPECT_FALSE(plugin.current());
}

}  // namespace
