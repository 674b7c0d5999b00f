// Start-up decisions that need no window: the updater switch and the plugin set.
#include <gtest/gtest.h>

#include "context/build_app_context.hpp"
#include "lib/run.hpp"

namespace {

struct UpdaterCase {
    char const* name;
    char const* key;
    shell::JsonValue value;
    bool enabled;
};

class UpdaterEnabled : public testing::TestWithParam<UpdaterCase> {};

TEST_P(UpdaterEnabled, Decides)
{
    shell::PluginSettings settings;
    if (GetParam().key)
        settings.emplace(GetParam().key, GetParam().value);
    EXPECT_EQ(updater_enabled(settings), GetParam().enabled);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UpdaterEnabled,
    testing::Values(UpdaterCase{"no_entries", nullptr, {}, false},
                    UpdaterCase{"empty_object", "updater", shell::JsonValue::object(), true},
                    UpdaterCase{"object", "updater", shell::JsonValue{{"endpoints", {"https://x"}}}, true},
                    UpdaterCase{"null", "updater", shell::JsonValue{}, false},
                    UpdaterCase{"boolean", "updater", true, false}, UpdaterCase{"number", "updater", 3, false},
                    UpdaterCase{"text", "updater", "yes", false},
                    UpdaterCase{"array", "updater", shell::JsonValue::array({1}), false},
                    UpdaterCase{"other_letter_case", "Updater", shell::JsonValue::object(), false},
                    UpdaterCase{"trailing_blank", "updater ", shell::JsonValue::object(), false}),
    [](auto const& info) { return std::string{info.param.name}; });

std::vector<std::string> names_of(std::vector<std::unique_ptr<shell::Plugin>> const& plugins)
{
    std::vector<std::string> names;
    for (auto const& p : plugins)
        names.emplace_back(p->name());
    return names;
}

TEST(PluginSet, WithoutUpdaterHasFourPluginsInOrder)
{
    EXPECT_EQ(names_of(plugin_set(false, {"zorvel"})),
              (std::vector<std::string>{"deep-link", "os", "store", "opener"}));
}

TEST(PluginSet, WithUpdaterAddsUpdaterThenDialog)
{
    EXPECT_EQ(names_of(plugin_set(true, {"zorvel"})),
              (std::vector<std::string>{"deep-link", "os", "store", "opener", "updater", "dialog"}));
}

TEST(PluginSet, BuiltInConfigurationEnablesTheUpdater)
{
    auto config = built_in_config();
    ASSERT_TRUE(config) << config.error().text();
    EXPECT_TRUE(updater_enabled(config->plugins));
    EXPECT_FALSE(config->plugins.contains("zorvel-navigation"));
}

}  // namespace
