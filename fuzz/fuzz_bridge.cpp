// A whole bridge message as the window's bridge receives it ("<page URL>\n<document token>\n<call
// head>\n<arguments>"), answered by the bridge's endpoint with the shell's real access list and the
// plugins that need no window or desktop. Every message gets exactly one well-formed answer that
// carries the call's id; a call the access list refuses never reaches a plugin and gets the refusal
// text; a call that succeeds was permitted.
#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>

#include "context/build_app_context.hpp"
#include "fuzz_check.hpp"
#include "scratch_folder.hpp"
#include "shell/acl/command_access_authority.hpp"
#include "shell/app/bridge_limits.hpp"
#include "shell/app/command_dispatch.hpp"
#include "shell/app/event_plugin.hpp"
#include "shell/app/os_plugin.hpp"
#include "shell/app/path_plugin.hpp"
#include "shell/app/resources_plugin.hpp"
#include "shell/app/store_plugin.hpp"

namespace {

namespace fs = std::filesystem;
using shell::JsonValue;

std::shared_ptr<shell::AppContext const> const& app_context()
{
    static std::shared_ptr<shell::AppContext const> const context = [] {
        auto built = build_app_context(make_empty_asset_table());
        FUZZ_CHECK(built);
        return std::make_shared<shell::AppContext const>(std::move(*built));
    }();
    return context;
}

// The plugins of the running program that act on nothing outside the process and its data folder:
// no windows, no dialogs, no system opener, no network.
std::shared_ptr<shell::AppState> fresh_state()
{
    auto state = std::make_shared<shell::AppState>();
    state->context = app_context();
    state->plugins.push_back(std::make_unique<shell::EventPlugin>());
    state->plugins.push_back(std::make_unique<shell::PathPlugin>());
    state->plugins.push_back(std::make_unique<shell::ResourcesPlugin>());
    state->plugins.push_back(std::make_unique<shell::OsPlugin>());
    state->plugins.push_back(std::make_unique<shell::StorePlugin>(fuzz::scratch_folder() / "store"));
    shell::ApplicationHandle handle{state};
    for (auto const& plugin : state->plugins)
        FUZZ_CHECK(plugin->initialize(handle, JsonValue{}));
    return state;
}

// The message's first three lines (page address, document token, call head) and the rest
// (arguments); nothing when it has fewer lines.
std::optional<std::array<std::string_view, 4>> split_message(std::string_view posted)
{
    std::array<std::string_view, 4> parts;
    for (std::size_t i = 0; i < 3; ++i) {
        auto const end = posted.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt;
        parts[i] = posted.substr(0, end);
        posted.remove_prefix(end + 1);
    }
    parts[3] = posted;
    return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    fs::remove_all(fuzz::scratch_folder());
    fs::create_directories(fuzz::scratch_folder());
    auto state = fresh_state();
    // Plugins that hold the application handle keep the state alive: let them go at the end.
    struct Release {
        std::shared_ptr<shell::AppState> const& state;
        ~Release() { state->plugins.clear(); }
    } const release{state};
    shell::ApplicationHandle const app{state};
    shell::BridgeEndpoint endpoint{app, "main", "main"};
    std::string_view const posted = fuzz::as_text(data, size);

    std::string const text = endpoint.answer(posted);
    JsonValue const reply = JsonValue::parse(text, nullptr, false);
    FUZZ_CHECK(reply.is_object() && reply.size() == 3);
    FUZZ_CHECK(reply.contains("id") && reply.contains("ok") && reply["ok"].is_boolean());
    bool const ok = reply["ok"].get<bool>();
    FUZZ_CHECK(ok ? reply.contains("value") : reply.contains("error") && reply["error"].is_string());

    // A call whose head is not a flat object with a numeric id and a command key is answered with
    // no id, and goes no further.
    auto const parts = split_message(posted);
    JsonValue const head = parts ? JsonValue::parse((*parts)[2], nullptr, false) : JsonValue{};
    bool const head_read =
        head.is_object() && head.contains("id") && head["id"].is_number() && head.contains("cmd") &&
        head["cmd"].is_string() &&
        std::ranges::none_of(head.items(), [](auto const& member) { return member.value().is_structured(); });
    if (!head_read) {
        FUZZ_CHECK(!ok && reply["id"].is_null());
        return 0;
    }
    FUZZ_CHECK(reply["id"] == head["id"]);
    if (posted.size() > shell::BRIDGE_LIMITS.max_bytes)
        return 0;

    std::string const key = head["cmd"].get<std::string>();
    auto const url = shell::ParsedUrl::parse((*parts)[0]);
    auto const& authority = *app.context().authority;
    bool const permitted = url && authority.resolve(key, "main", "main", authority.classify(*url)).has_value();
    if (!permitted) {
        FUZZ_CHECK(!ok);
        FUZZ_CHECK(reply["error"] == shell::acl::CommandAccessAuthority::refusal_text(key));
    }
    // Events are listened to and emitted only under names within the length limit.
    if (ok && key.starts_with("plugin:event|") && key != "plugin:event|unlisten") {
        JsonValue const args = JsonValue::parse((*parts)[3], nullptr, false);
        if (args.is_object() && args.contains("event") && args["event"].is_string())
            FUZZ_CHECK(args["event"].get_ref<std::string const&>().size() <= shell::MAX_EVENT_NAME_BYTES);
    }
    return 0;
}
