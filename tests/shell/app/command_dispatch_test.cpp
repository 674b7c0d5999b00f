// The native end of the bridge: one posted call text in, one reply text out.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "shell/acl/command_access_authority.hpp"
#include "shell/app/bridge_limits.hpp"
#include "shell/app/command_dispatch.hpp"
#include "shell/app/event_plugin.hpp"

namespace {

using shell::JsonValue;
using namespace shell::acl;

constexpr char CHAT[] = "https://chat.example.com/c/1";

shell::ParsedUrl url(std::string_view text)
{
    auto parsed = shell::ParsedUrl::parse(text);
    EXPECT_TRUE(parsed) << text;
    return std::move(*parsed);
}

AccessEntry main_window_entry()
{
    auto glob = GlobPattern::compile("main");
    EXPECT_TRUE(glob);
    AccessEntry entry{.origin = LocalOrigin{}};
    entry.window_patterns.push_back(std::move(*glob));
    return entry;
}

// The event module, granted to the chat page in the window "main".
class Endpoint : public testing::Test {
protected:
    Endpoint()
    {
        CommandAccessList list;
        for (char const* key : {"plugin:event|emit", "plugin:event|listen"})
            list.allowed[key].push_back(main_window_entry());
        auto context = std::make_shared<shell::AppContext>();
        context->authority = std::make_shared<CommandAccessAuthority const>(
            ManifestSet{}, std::move(list), url("https://chat.example.com/"), "zorvel-app");
        m_state->context = context;
        m_state->plugins.push_back(std::make_unique<shell::EventPlugin>());
        EXPECT_TRUE(m_state->plugins.back()->initialize(m_app, {}));
    }

    // The plugin holds a handle to the state that holds the plugin.
    ~Endpoint() override { m_state->plugins.clear(); }

    std::string answer(std::string_view posted) { return m_endpoint.answer(posted); }

    std::shared_ptr<shell::AppState> m_state = std::make_shared<shell::AppState>();
    shell::ApplicationHandle m_app{m_state};
    shell::BridgeEndpoint m_endpoint{m_app, "main", "main"};
};

std::string call(std::string_view head, std::string_view args, std::string_view page = CHAT)
{
    return fmt::format("{}\ntoken\n{}\n{}", page, head, args);
}

std::string nested(std::size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

std::string reply_error(std::string_view id, std::string_view text)
{
    return fmt::format(R"({{"id":{},"ok":false,"error":{}}})", id, JsonValue(text).dump());
}

TEST_F(Endpoint, AnswersAnAllowedCall)
{
    EXPECT_EQ(answer(call(R"({"id":7,"cmd":"plugin:event|emit"})", R"({"event":"e","payload":[1]})")),
              R"({"id":7,"ok":true,"value":null})");
    EXPECT_EQ(answer(call(R"({"id":8,"cmd":"plugin:event|listen"})", R"({"event":"e"})")),
              R"({"id":8,"ok":true,"value":1})");
}

TEST_F(Endpoint, ListenersBelongToTheCallingDocument)
{
    std::vector<std::string> documents;
    m_app.events().attach_webview(
        "main", [&](std::string const& document, std::string const&) { documents.push_back(document); });
    ASSERT_EQ(answer("https://chat.example.com/\ndoc-a\n{\"id\":1,\"cmd\":\"plugin:event|listen\"}\n{\"event\":\"e\"}"),
              R"({"id":1,"ok":true,"value":1})");
    ASSERT_TRUE(m_app.events().emit("e", 1));
    EXPECT_EQ(documents, std::vector<std::string>{"doc-a"});
}

struct RefusalCase {
    std::string_view name;
    std::string posted;
    std::string reply;
};

class EndpointRefuses : public Endpoint, public testing::WithParamInterface<RefusalCase> {};

TEST_P(EndpointRefuses, WithOneReply)
{
    EXPECT_EQ(answer(GetParam().posted), GetParam().reply);
    // The endpoint goes on answering.
    EXPECT_EQ(answer(call(R"({"id":1,"cmd":"plugin:event|emit"})", R"({"event":"e"})")),
              R"({"id":1,"ok":true,"value":null})");
}

std::string const kLimit = std::to_string(shell::BRIDGE_LIMITS.max_depth);

RefusalCase const kRefusals[] = {
    {"no_lines", "https://chat.example.com/", reply_error("null", "malformed command call")},
    {"head_not_json", call("{id:1}", "{}"), reply_error("null", "malformed command call")},
    {"head_without_number_id", call(R"({"id":"1","cmd":"plugin:event|emit"})", "{}"),
     reply_error("null", "malformed command call")},
    // The crash input of a deeply nested id: the head is one flat object.
    {"deep_id", call(R"({"id":)" + nested(100'000) + R"(,"cmd":"plugin:event|emit"})", "{}"),
     reply_error("null", "malformed command call")},
    {"size",
     call(R"({"id":3,"cmd":"plugin:event|emit"})",
          R"({"event":"e","payload":")" + std::string(shell::BRIDGE_LIMITS.max_bytes, 'x') + "\"}"),
     reply_error("3", "command call exceeds the bridge's size limit of 4 MiB")},
    // The caller and the permission are decided before the arguments are read.
    {"refused_command_with_deep_args", call(R"({"id":4,"cmd":"plugin:os|arch"})", nested(100'000)),
     reply_error("4", "Command plugin:os|arch not allowed by ACL")},
    {"other_origin_with_deep_args",
     call(R"({"id":5,"cmd":"plugin:event|emit"})", nested(100'000), "https://evil.example.net/"),
     reply_error("5", "Command plugin:event|emit not allowed by ACL")},
    {"unparsable_page_address", call(R"({"id":6,"cmd":"plugin:event|emit"})", "{}", "not a url"),
     reply_error("6", "Command plugin:event|emit not allowed by ACL")},
    {"deep_args", call(R"({"id":7,"cmd":"plugin:event|emit"})", nested(100'000)),
     reply_error("7", "command arguments exceed the bridge's nesting limit of " + kLimit + " levels")},
    {"args_one_level_past",
     call(R"({"id":8,"cmd":"plugin:event|emit"})",
          R"({"event":"e","payload":)" + nested(shell::BRIDGE_LIMITS.max_depth) + "}"),
     reply_error("8", "command arguments exceed the bridge's nesting limit of " + kLimit + " levels")},
    {"args_not_json", call(R"({"id":9,"cmd":"plugin:event|emit"})", "{"),
     reply_error("9", "malformed command arguments: invalid JSON: [json.exception.parse_error.101] parse error at "
                      "line 1, column 2: syntax error while parsing object key - unexpected end of input; expected "
                      "string literal")},
};

INSTANTIATE_TEST_SUITE_P(Table, EndpointRefuses, testing::ValuesIn(kRefusals),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(Endpoint, ArgumentsAtTheDepthLimitAreTaken)
{
    std::string const payload = nested(shell::BRIDGE_LIMITS.max_depth - 1);  // inside the arguments object
    EXPECT_EQ(answer(call(R"({"id":2,"cmd":"plugin:event|emit"})", R"({"event":"e","payload":)" + payload + "}")),
              R"({"id":2,"ok":true,"value":null})");
}

}  // namespace
