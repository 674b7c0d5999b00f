// What the window's bridge hands to WebKit: the page world's scripts and each event's delivery.
#include <gtest/gtest.h>

#include "shell/app/bridge_limits.hpp"
#include "shell/app/opener_plugin.hpp"
#include "shell/app/page_scripts.hpp"
#include "shell/core/webview_bridge.hpp"

namespace {

using shell::OpenerPlugin;

struct ClickScriptCase {
    std::string_view name;
    std::optional<OpenerPlugin::ClickScript> opener;  // nothing: no opener plugin
    bool click_script;
};

constexpr ClickScriptCase CLICK_SCRIPT_CASES[] = {
    {"opener_on", OpenerPlugin::ClickScript::On, true},
    {"opener_off", OpenerPlugin::ClickScript::Off, false},
    {"no_opener", std::nullopt, false},
};

class PageWorldScripts : public testing::TestWithParam<ClickScriptCase> {};

TEST_P(PageWorldScripts, HoldTheClickScriptOnlyWhenTheOpenerAsksForIt)
{
    auto const& c = GetParam();
    auto state = std::make_shared<shell::AppState>();
    auto context = std::make_shared<shell::AppContext>();
    context->page_scripts = {"first();", "second();"};
    state->context = context;
    if (c.opener)
        state->plugins.push_back(std::make_unique<OpenerPlugin>(*c.opener));
    std::vector<std::string_view> expected{"first();", "second();"};
    if (c.click_script)
        expected.push_back(shell::page_scripts::opener_click);
    EXPECT_EQ(shell::page_world_scripts(shell::ApplicationHandle{state}), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PageWorldScripts, testing::ValuesIn(CLICK_SCRIPT_CASES),
                         [](auto const& info) { return std::string(info.param.name); });

std::string string_argument(GVariant* arguments, char const* name)
{
    char const* value = nullptr;
    EXPECT_TRUE(g_variant_lookup(arguments, name, "&s", &value)) << name;
    return value ? value : "";
}

// The costliest message the bus lets through: quotes, each written as two bytes, up to the limit.
TEST(EventDelivery, CarriesTheMessageAsItIsWithinTheLimit)
{
    std::string const head = R"({"event":"e","listeners":[1],"payload":")";
    std::string message = head;
    while (message.size() + 4 <= shell::BRIDGE_LIMITS.max_bytes)
        message += R"(\")";
    message += R"("})";
    ASSERT_LE(message.size(), shell::BRIDGE_LIMITS.max_bytes);
    std::string const token(32, 'a');

    auto delivery = shell::event_delivery(token, message);
    ASSERT_TRUE(delivery);
    EXPECT_EQ(string_argument(delivery->arguments.get(), "message"), message);
    EXPECT_EQ(string_argument(delivery->arguments.get(), "documentToken"), token);
    // Everything that crosses: the function's text and its arguments, framing included.
    std::size_t const crossing = delivery->body.size() + g_variant_get_size(delivery->arguments.get());
    EXPECT_LE(crossing, shell::BRIDGE_LIMITS.max_bytes + 256);
}

TEST(EventDelivery, SkipsATokenThatIsNotText)
{
    EXPECT_FALSE(shell::event_delivery("\xff\xfe", "{}"));
}

}  // namespace
