// The program's window under Xvfb with the real WebKitGTK: the window itself, links that leave the
// page, the navigation guard and the deep link.
#include <gtest/gtest.h>

#include <thread>

#include "support/fake_desktop.hpp"
#include "support/program_window.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::FakeDesktop;
using test_support::PageServer;
using test_support::ProgramWindow;

class LinkRouting : public testing::Test {
protected:
    void SetUp() override { FakeDesktop::shared().clear_launches(); }
};

TEST_F(LinkRouting, MainWindowHasTitleSizeAndMinimum)
{
    PageServer server{{{"index.html", test_support::report_page("report('loaded', true);")}}};
    ProgramWindow program{"zorvel_test_window"};
    ASSERT_TRUE(server.wait_for_report("loaded"));
    auto window = program.wait_for_window("zorvel");
    ASSERT_TRUE(window);
    std::string geometry = test_support::command_output({"xdotool", "getwindowgeometry", *window});
    EXPECT_NE(geometry.find("Geometry: 1280x800"), std::string::npos) << geometry;
    std::string hints = test_support::command_output({"xprop", "-id", *window, "WM_NORMAL_HINTS"});
    EXPECT_NE(hints.find("minimum size: 640 by 480"), std::string::npos) << hints;
    EXPECT_EQ(hints.find("maximum size"), std::string::npos) << hints;
}

TEST_F(LinkRouting, ScriptOpenedHttpsLinkGoesToTheBrowserAndOpensNoWindow)
{
    PageServer server{{{"index.html", test_support::report_page("window.open('mailto:someone@zorvel.test');\n"
                                                                "window.open('ftp://files.zorvel.test/x');\n"
                                                                "window.open('https://ext.zorvel.test/a?b=1#c');\n"
                                                                "report('opened', true);")}}};
    ProgramWindow program{"zorvel_test_window"};
    ASSERT_TRUE(server.wait_for_report("opened"));
    auto launches = FakeDesktop::shared().wait_for_launches(1);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0], "https://ext.zorvel.test/a?b=1#c");
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(FakeDesktop::shared().launches().size(), 1u) << "mailto and ftp links must open nothing";
    std::string windows = test_support::command_output({"xdotool", "search", "--onlyvisible", "--name", "."});
    EXPECT_EQ(std::count(windows.begin(), windows.end(), '\n'), 1) << windows;
}

TEST_F(LinkRouting, GuardSendsAHostOutsideTheAllowListToTheBrowserAndThePageStays)
{
    PageServer server{
        {{"index.html", test_support::report_page(
                            "report('loaded', location.href);\n"
                            "setTimeout(() => report('still_here', true), 2500);\n"
                            "setTimeout(() => { location.href = 'https://blocked.zorvel.test/x?y=1'; }, 300);")}}};
    ProgramWindow program{"zorvel_test_guard"};
    ASSERT_TRUE(server.wait_for_report("loaded"));
    auto launches = FakeDesktop::shared().wait_for_launches(1);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0], "https://blocked.zorvel.test/x?y=1");
    EXPECT_TRUE(server.wait_for_report("still_here"));
}

TEST_F(LinkRouting, LoneDeepLinkArgumentBecomesTheCurrentDeepLink)
{
    std::string const script = "window.zorvel.deepLink.getCurrent().then(v => report('current', v), "
                               "e => report('error', e.message));";
    {
        PageServer server{{{"index.html", test_support::report_page(script)}}};
        ProgramWindow program{"zorvel_test_window", {"zorvel://open/chat?id=7"}};
        EXPECT_EQ(server.wait_for_report("current"), R"(["zorvel://open/chat?id=7"])");
    }
    {
        PageServer server{{{"index.html", test_support::report_page(script)}}};
        ProgramWindow program{"zorvel_test_window", {"zorvel://open/chat?id=7", "--second"}};
        EXPECT_EQ(server.wait_for_report("current"), "null");
    }
}

}  // namespace
