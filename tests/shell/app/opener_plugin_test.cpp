// The opener's page command for revealing a file: the path is checked at once, the file manager is
// asked off the event loop.
#include "shell/app/opener_plugin.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fake_file_manager.hpp"
#include "support/temp_dir.hpp"

namespace {

class OpenerPluginReveal : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(plugin.initialize(app, nullptr)); }
    shell::ApplicationHandle app{std::make_shared<shell::AppState>()};
    shell::OpenerPlugin plugin{shell::OpenerPlugin::ClickScript::On};
    test_support::TempDir files;
};

TEST_F(OpenerPluginReveal, AMissingFileIsThePagesError)
{
    auto const answer = plugin.invoke("reveal_item_in_dir", {{"path", (files / "gone.txt").string()}}, {});
    ASSERT_TRUE(answer);
    ASSERT_FALSE(*answer);
    EXPECT_NE(answer->error().text().find("gone.txt"), std::string::npos) << answer->error().text();
}

TEST_F(OpenerPluginReveal, AnExistingFileIsShownByTheFileManager)
{
    if (!test_support::has_session_bus())
        GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
    test_support::FakeFileManager manager;
    test_support::write_file(files / "shown.txt", "x");
    auto const answer = plugin.invoke("reveal_item_in_dir", {{"path", (files / "shown.txt").string()}}, {});
    ASSERT_TRUE(answer);
    ASSERT_TRUE(*answer) << answer->error().text();
    EXPECT_TRUE((*answer)->is_null());
    auto const shown = manager.wait_for_shown(1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], std::vector<std::string>{"file://" + std::filesystem::canonical(files / "shown.txt").string()});
}

}  // namespace
