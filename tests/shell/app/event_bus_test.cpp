// Events between native code and pages.
#include <gtest/gtest.h>

#include "shell/app/bridge_limits.hpp"
#include "shell/app/event_bus.hpp"
#include "shell/app/event_plugin.hpp"

namespace {

using shell::JsonValue;

struct Delivered {
    std::string document;
    JsonValue message;
};

struct Recorder {
    std::vector<Delivered> messages;
    shell::EventBus::Delivery delivery()
    {
        return [this](std::string const& document, std::string const& m) {
            messages.push_back({document, JsonValue::parse(m)});
        };
    }
};

TEST(EventBus, DeliversToListenersOfTheEventOnly)
{
    shell::EventBus bus;
    Recorder main, other;
    bus.attach_webview("main", main.delivery());
    bus.attach_webview("other", other.delivery());
    auto id = bus.listen("main", "d1", "a");
    ASSERT_TRUE(id);
    ASSERT_TRUE(bus.listen("other", "d2", "b"));
    ASSERT_TRUE(bus.emit("a", 1));
    ASSERT_EQ(main.messages.size(), 1u);
    EXPECT_EQ(main.messages[0].document, "d1");
    EXPECT_EQ(main.messages[0].message, (JsonValue{{"event", "a"}, {"listeners", {*id}}, {"payload", 1}}));
    EXPECT_TRUE(other.messages.empty());
    ASSERT_TRUE(bus.emit_to("other", "a", 2));
    EXPECT_EQ(main.messages.size(), 1u);
}

// A late answer to the document before must not reach the document shown now, whose own calls may
// carry the same numbers.
TEST(EventBus, EmitToADocumentReachesThatDocumentOnly)
{
    shell::EventBus bus;
    Recorder main, other;
    bus.attach_webview("main", main.delivery());
    bus.attach_webview("other", other.delivery());
    ASSERT_TRUE(bus.listen("main", "d0", "answer"));
    auto current = bus.listen("main", "d1", "answer");
    ASSERT_TRUE(bus.listen("other", "d1", "answer"));
    ASSERT_TRUE(current);
    ASSERT_TRUE(bus.emit_to_document("main", "d1", "answer", 7));
    ASSERT_EQ(main.messages.size(), 1u);
    EXPECT_EQ(main.messages[0].document, "d1");
    EXPECT_EQ(main.messages[0].message, (JsonValue{{"event", "answer"}, {"listeners", {*current}}, {"payload", 7}}));
    EXPECT_TRUE(other.messages.empty());
    EXPECT_FALSE(bus.emit_to_document("main", "d1", std::string(shell::MAX_EVENT_NAME_BYTES + 1, 'e'), 7));
}

TEST(EventBus, OneMessagePerDocumentNamesAllItsListeners)
{
    shell::EventBus bus;
    Recorder main;
    bus.attach_webview("main", main.delivery());
    auto first = bus.listen("main", "d1", "a");
    auto second = bus.listen("main", "d1", "a");
    auto stale = bus.listen("main", "d0", "a");  // a call of the document before, arriving late
    ASSERT_TRUE(first && second && stale);
    ASSERT_TRUE(bus.emit("a", "x"));
    ASSERT_EQ(main.messages.size(), 2u);
    EXPECT_EQ(main.messages[0].document, "d0");
    EXPECT_EQ(main.messages[0].message["listeners"], JsonValue::array({*stale}));
    EXPECT_EQ(main.messages[1].document, "d1");
    EXPECT_EQ(main.messages[1].message["listeners"], JsonValue::array({*first, *second}));
}

TEST(EventBus, UnlistenDetachAndANewDocumentStopDelivery)
{
    shell::EventBus bus;
    Recorder main;
    bus.attach_webview("main", main.delivery());
    auto id = bus.listen("main", "d1", "a");
    ASSERT_TRUE(id);
    bus.unlisten("a", *id);
    ASSERT_TRUE(bus.emit("a", 1, shell::EventBus::WhenUnheard::Drop));
    ASSERT_TRUE(bus.listen("main", "d1", "a"));
    bus.end_document("main");
    EXPECT_EQ(bus.listener_count("main"), 0u);
    ASSERT_TRUE(bus.emit("a", 2, shell::EventBus::WhenUnheard::Drop));
    ASSERT_TRUE(bus.listen("main", "d2", "a"));
    bus.detach_webview("main");
    ASSERT_TRUE(bus.emit("a", 3, shell::EventBus::WhenUnheard::Drop));
    EXPECT_TRUE(main.messages.empty());
}

TEST(EventBus, ListenersPerWebviewAreCappedUntilTheDocumentEnds)
{
    shell::EventBus bus;
    Recorder main, other;
    bus.attach_webview("main", main.delivery());
    bus.attach_webview("other", other.delivery());
    for (std::size_t i = 0; i < shell::MAX_LISTENERS_PER_WEBVIEW; ++i)
        ASSERT_TRUE(bus.listen("main", "d1", i % 2 ? "a" : "b")) << i;
    auto refused = bus.listen("main", "d1", "c");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "too many event listeners in webview main (limit 1024)");
    EXPECT_TRUE(bus.listen("other", "d9", "a"));  // each webview has its own count
    bus.end_document("main");
    EXPECT_TRUE(bus.listen("main", "d2", "a"));
}

TEST(EventBus, EventPastTheSizeLimitIsRefusedAndNothingIsDelivered)
{
    shell::EventBus bus;
    Recorder main;
    bus.attach_webview("main", main.delivery());
    ASSERT_TRUE(bus.listen("main", "d1", "a"));
    std::string const big(shell::BRIDGE_LIMITS.max_bytes, 'x');
    auto sent = bus.emit("a", big);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().text(), "event exceeds the bridge's size limit of 4 MiB");
    EXPECT_TRUE(main.messages.empty());
    std::string const fits(shell::BRIDGE_LIMITS.max_bytes - 1024, 'x');
    EXPECT_TRUE(bus.emit("a", fits));
    EXPECT_EQ(main.messages.size(), 1u);
}

// Each command a page names an event in, with a name at the limit and one past it.
struct EventNameCase {
    std::string_view name;
    std::string_view command;
    std::size_t length;
    bool taken;
};

constexpr EventNameCase EVENT_NAME_CASES[] = {
    {"listen_at_limit", "listen", 256, true},   {"listen_past_limit", "listen", 257, false},
    {"emit_at_limit", "emit", 256, true},       {"emit_past_limit", "emit", 257, false},
    {"emit_to_at_limit", "emit_to", 256, true}, {"emit_to_past_limit", "emit_to", 257, false},
};

class EventNameLength : public testing::TestWithParam<EventNameCase> {};

TEST_P(EventNameLength, IsLimitedAndTheRefusalNamesTheLimit)
{
    auto const& c = GetParam();
    shell::ApplicationHandle app{std::make_shared<shell::AppState>()};
    shell::EventPlugin plugin;
    ASSERT_TRUE(plugin.initialize(app, {}));
    Recorder main;
    app.events().attach_webview("main", main.delivery());
    std::string const name(c.length, 'e');
    // A listener under a name one byte shorter sees nothing of a refused call, and stays alone.
    ASSERT_TRUE(app.events().listen("main", "d1", name.substr(0, shell::MAX_EVENT_NAME_BYTES)));
    JsonValue args{{"event", name}, {"target", "main"}, {"payload", 1}};
    auto answer = plugin.invoke(c.command, args, {"main", "main", "d1"});
    ASSERT_TRUE(answer);
    if (c.taken) {
        EXPECT_TRUE(*answer) << answer->error().text();
        return;
    }
    ASSERT_FALSE(*answer);
    EXPECT_EQ(answer->error().text(), "event name exceeds the bridge's length limit of 256 bytes");
    EXPECT_EQ(app.events().listener_count("main"), 1u);
    EXPECT_TRUE(main.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, EventNameLength, testing::ValuesIn(EVENT_NAME_CASES),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(EventBus, NativeEventsPastTheNameLimitAreRefusedToo)
{
    shell::EventBus bus;
    std::string const name(shell::MAX_EVENT_NAME_BYTES + 1, 'e');
    auto sent = bus.emit(name, 1);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().text(), "event name exceeds the bridge's length limit of 256 bytes");
    EXPECT_FALSE(bus.listen("main", "d1", name));
}

TEST(EventBus, NativeEventsWaitForTheFirstListenerPageEventsDoNot)
{
    auto state = std::make_shared<shell::AppState>();
    shell::ApplicationHandle app{state};
    shell::EventPlugin plugin;
    ASSERT_TRUE(plugin.initialize(app, {}));
    ASSERT_TRUE(app.events().emit("native", "early"));
    auto emitted = plugin.invoke("emit", {{"event", "page"}, {"payload", "early"}}, {"main", "main", "d1"});
    ASSERT_TRUE(emitted && *emitted);

    Recorder main;
    app.events().attach_webview("main", main.delivery());
    auto page_listener = plugin.invoke("listen", {{"event", "page"}}, {"main", "main", "d1"});
    ASSERT_TRUE(page_listener && *page_listener);
    EXPECT_TRUE(main.messages.empty());
    ASSERT_TRUE(app.events().listen("main", "d1", "native"));
    ASSERT_EQ(main.messages.size(), 1u);
    EXPECT_EQ(main.messages[0].message["payload"], "early");
}

TEST(EventPlugin, RefusesMissingArgumentsAndListenersPastTheCap)
{
    shell::ApplicationHandle app{std::make_shared<shell::AppState>()};
    shell::EventPlugin plugin;
    ASSERT_TRUE(plugin.initialize(app, {}));
    auto answer = plugin.invoke("listen", {{"name", "x"}}, {"main", "main"});
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
    EXPECT_FALSE(plugin.invoke("nothing", {}, {"main", "main"}));
    for (std::size_t i = 0; i < shell::MAX_LISTENERS_PER_WEBVIEW; ++i)
        ASSERT_TRUE(*plugin.invoke("listen", {{"event", "x"}}, {"main", "main", "d1"}));
    auto past = plugin.invoke("listen", {{"event", "x"}}, {"main", "main", "d1"});
    ASSERT_TRUE(past);
    ASSERT_FALSE(*past);
    EXPECT_EQ(past->error().text(), "too many event listeners in webview main (limit 1024)");
}

}  // namespace
