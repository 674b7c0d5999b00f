// Events between native code and pages.
#include <gtest/gtest.h>

#include "shell/app/event_bus.hpp"
#include "shell/app/event_plugin.hpp"

namespace {

struct Recorder {
    std::vector<shell::JsonValue> messages;
    shell::EventBus::Delivery delivery()
    {
        return [this](std::string const& m) { messages.push_back(shell::JsonValue::parse(m)); };
    }
};

TEST(EventBus, DeliversToListenersOfTheEventOnly)
{
    shell::EventBus bus;
    Recorder main, other;
    bus.attach_webview("main", main.delivery());
    bus.attach_webview("other", other.delivery());
    auto id = bus.listen("main", "a");
    bus.listen("other", "b");
    bus.emit("a", 1);
    ASSERT_EQ(main.messages.size(), 1u);
    EXPECT_EQ(main.messages[0]["listener"], id);
    EXPECT_EQ(main.messages[0]["payload"], 1);
    EXPECT_TRUE(other.messages.empty());
    bus.emit_to("other", "a", 2);
    EXPECT_EQ(main.messages.size(), 1u);
}

TEST(EventBus, UnlistenAndDetachStopDelivery)
{
    shell::EventBus bus;
    Recorder main;
    bus.attach_webview("main", main.delivery());
    auto id = bus.listen("main", "a");
    bus.unlisten("a", id);
    bus.emit("a", 1, shell::EventBus::WhenUnheard::Drop);
    bus.listen("main", "a");
    bus.detach_webview("main");
    bus.emit("a", 2, shell::EventBus::WhenUnheard::Drop);
    EXPECT_TRUE(main.messages.empty());
}

TEST(EventBus, NativeEventsWaitForTheFirstListenerPageEventsDoNot)
{
    auto state = std::make_shared<shell::AppState>();
    shell::ApplicationHandle app{state};
    shell::EventPlugin plugin;
    ASSERT_TRUE(plugin.initialize(app, {}));
    app.events().emit("native", "early");
    auto emitted = plugin.invoke("emit", {{"event", "page"}, {"payload", "early"}}, {"main", "main"});
    ASSERT_TRUE(emitted && *emitted);

    Recorder main;
    app.events().attach_webview("main", main.delivery());
    auto page_listener = plugin.invoke("listen", {{"event", "page"}}, {"main", "main"});
    ASSERT_TRUE(page_listener && *page_listener);
    EXPECT_TRUE(main.messages.empty());
    app.events().listen("main", "native");
    ASSERT_EQ(main.messages.size(), 1u);
    EXPECT_EQ(main.messages[0]["payload"], "early");
}

TEST(EventPlugin, RefusesMissingArguments)
{
    shell::ApplicationHandle app{std::make_shared<shell::AppState>()};
    shell::EventPlugin plugin;
    ASSERT_TRUE(plugin.initialize(app, {}));
    auto answer = plugin.invoke("listen", {{"name", "x"}}, {"main", "main"});
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
    EXPECT_FALSE(plugin.invoke("nothing", {}, {"main", "main"}));
}

}  // namespace
