// A whole bridge message through command dispatch, without a window: the request text a page posts
// and the address of the calling frame, answered by the shell's real access list and the plugins
// that need no window or desktop. Every message gets exactly one well-formed answer that carries the
// request's id; a call the access list refuses never reaches a plugin and gets the refusal text; a
// call that succeeds was permitted. The input is "<page URL>\n<request JSON>".
#include <filesystem>

#include "context/build_app_context.hpp"
#include "fuzz_check.hpp"
#include "scratch_folder.hpp"
#include "shell/acl/command_access_authority.hpp"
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

// The bridge's answer to one posted message, as the window's bridge builds it.
std::string answer(shell::ApplicationHandle const& app, shell::CommandCaller const& caller,
                   std::string_view request_text, std::string_view page_url)
{
    JsonValue request = JsonValue::parse(request_text, nullptr, false);
    JsonValue id = request.is_object() && request.contains("id") ? request["id"] : JsonValue{};
    auto reply_error = [&](std::string const& text) {
        return JsonValue{{"id", id}, {"ok", false}, {"error", text}}.dump(-1, ' ', false,
                                                                          JsonValue::error_handler_t::replace);
    };
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string())
        return reply_error("malformed command call");
    auto url = shell::ParsedUrl::parse(page_url);
    std::string const key = request["cmd"].get<std::string>();
    if (!url)
        return reply_error("Command " + key + " not allowed by ACL");
    JsonValue const& args = request.contains("args") ? request["args"] : JsonValue{};
    auto result = shell::dispatch_command(app, key, args, caller, *url);
    if (!result)
        return reply_error(result.error().text());
    return JsonValue{{"id", id}, {"ok", true}, {"value", *result}}.dump(-1, ' ', false,
                                                                        JsonValue::error_handler_t::replace);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto const [page_url, request_text] = fuzz::split_once(fuzz::as_text(data, size), '\n');
    fs::remove_all(fuzz::scratch_folder());
    fs::create_directories(fuzz::scratch_folder());
    auto state = fresh_state();
    // Plugins that hold the application handle keep the state alive: let them go at the end.
    struct Release {
        std::shared_ptr<shell::AppState> const& state;
        ~Release() { state->plugins.clear(); }
    } const release{state};
    shell::ApplicationHandle const app{state};
    shell::CommandCaller const caller{"main", "main"};

    std::string const text = answer(app, caller, request_text, page_url);
    JsonValue const reply = JsonValue::parse(text, nullptr, false);
    FUZZ_CHECK(reply.is_object() && reply.size() == 3);
    FUZZ_CHECK(reply.contains("id") && reply.contains("ok") && reply["ok"].is_boolean());
    bool const ok = reply["ok"].get<bool>();
    FUZZ_CHECK(ok ? reply.contains("value") : reply.contains("error") && reply["error"].is_string());

    JsonValue const request = JsonValue::parse(request_text, nullptr, false);
    if (request.is_object() && request.contains("id"))
        FUZZ_CHECK(reply["id"] == JsonValue::parse(request["id"].dump()));
    else
        FUZZ_CHECK(reply["id"].is_null());
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string())
        return 0;

    std::string const key = request["cmd"].get<std::string>();
    auto const url = shell::ParsedUrl::parse(page_url);
    auto const& authority = *app.context().authority;
    bool const permitted =
        url && authority.resolve(key, caller.window_label, caller.webview_label, authority.classify(*url)).has_value();
    if (!permitted) {
        FUZZ_CHECK(!ok);
        if (url)
            FUZZ_CHECK(reply["error"] == shell::acl::CommandAccessAuthority::refusal_text(key));
    }
    return 0;
}
