#include "context/built_in_access_list.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "context/build_constants.hpp"
#include "context/permission_manifests.hpp"
#include "shell/acl/command_access_authority.hpp"

namespace {

using namespace shell::acl;

CommandAccessList const& built_list()
{
    static CommandAccessList const list = [] {
        auto built = build_command_access_list(build_constants::chat_origin);
        EXPECT_TRUE(built) << built.error().text();
        return built ? std::move(*built) : CommandAccessList{};
    }();
    return list;
}

std::vector<std::string> keys()
{
    std::vector<std::string> out;
    for (auto const& [key, entries] : built_list().allowed)
        out.push_back(key);
    return out;
}

// A manifest's commands appear in the list under "plugin:<module>|<command>", or bare for the
// application's own manifest.
std::string key_prefix(std::string_view manifest_key)
{
    if (manifest_key == "__app-acl__")
        return "";
    if (manifest_key.starts_with("core:"))
        manifest_key.remove_prefix(5);
    return "plugin:" + std::string{manifest_key} + "|";
}

// The commands named by the allow permissions of a manifest's default set.
std::set<std::string> default_set_commands(PermissionManifest const& manifest)
{
    std::set<std::string> commands;
    if (!manifest.default_set)
        return commands;
    for (auto const& member : manifest.default_set->permissions) {
        for (auto const& command : manifest.permissions.at(member).commands.allow)
            commands.insert(command);
    }
    return commands;
}

bool has_main_and_quick_only(AccessEntry const& entry)
{
    return entry.window_patterns.size() == 2 && entry.window_patterns[0].text() == "main" &&
           entry.window_patterns[1].text() == "quick" && entry.webview_patterns.empty() && !entry.scope_id;
}

// Every key of the list, written out from the product's access tables. Group A keys grant local
// pages only; group B keys grant local pages twice and the chat origin as a remote page.
enum class Group { A, B };

struct ListedKey {
    std::string key;
    Group group;
};

// A table: kept in rows as written, not one name a line.
// clang-format off
std::vector<ListedKey> const kListedKeys = [] {
    std::vector<ListedKey> keys;
    auto add = [&](Group group, std::string_view prefix, std::initializer_list<std::string_view> commands) {
        for (auto command : commands) keys.push_back({std::string{prefix} + std::string{command}, group});
    };
    add(Group::A, "plugin:app|",
        {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version",
         "supports_multiple_windows", "version"});
    add(Group::A, "plugin:event|", {"emit", "emit_to", "listen", "unlisten"});
    add(Group::A, "plugin:image|", {"from_bytes", "from_path", "new", "rgba", "size"});
    add(Group::A, "plugin:menu|",
        {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
         "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
         "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
         "set_text", "text"});
    add(Group::A, "plugin:path|",
        {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"});
    add(Group::A, "plugin:resources|", {"close"});
    add(Group::A, "plugin:tray|",
        {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
         "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
         "set_visible"});
    add(Group::A, "plugin:webview|",
        {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"});
    add(Group::A, "plugin:window|",
        {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
         "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
         "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
         "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
         "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"});
    add(Group::B, "",
        {"capture_window", "hide_quick_panel", "launch_at_login", "quick_panel_shortcut", "set_launch_at_login",
         "set_quick_panel_shortcut"});
    add(Group::B, "plugin:deep-link|", {"get_current"});
    add(Group::B, "plugin:opener|", {"open_url", "reveal_item_in_dir"});
    add(Group::B, "plugin:os|", {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"});
    add(Group::B, "plugin:store|",
        {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload", "reset",
         "save", "set", "values"});
    return keys;
}();
// clang-format on

std::set<std::string> listed_keys(Group group)
{
    std::set<std::string> out;
    for (auto const& listed : kListedKeys)
        if (listed.group == group)
            out.insert(listed.key);
    return out;
}

TEST(CommandAccessList, HoldsExactlyTheListedKeysInByteOrder)
{
    std::vector<std::string> expected;
    for (auto const& listed : kListedKeys)
        expected.push_back(listed.key);
    std::ranges::sort(expected);
    ASSERT_EQ(expected.size(), 122u);
    EXPECT_EQ(keys(), expected);
    EXPECT_EQ(listed_keys(Group::A).size(), 92u);
    EXPECT_EQ(listed_keys(Group::B).size(), 30u);
}

TEST(CommandAccessList, GroupAKeysAreGrantedToLocalPagesOnly)
{
    for (auto const& key : listed_keys(Group::A)) {
        SCOPED_TRACE(key);
        auto const found = built_list().allowed.find(key);
        ASSERT_NE(found, built_list().allowed.end());
        ASSERT_EQ(found->second.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<LocalOrigin>(found->second[0].origin));
        EXPECT_TRUE(has_main_and_quick_only(found->second[0]));
    }
}

TEST(CommandAccessList, GroupBKeysHaveTwoLocalEntriesAndTheChatOrigin)
{
    for (auto const& key : listed_keys(Group::B)) {
        SCOPED_TRACE(key);
        auto const found = built_list().allowed.find(key);
        ASSERT_NE(found, built_list().allowed.end());
        auto const& entries = found->second;
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_TRUE(std::holds_alternative<LocalOrigin>(entries[0].origin));
        EXPECT_TRUE(std::holds_alternative<LocalOrigin>(entries[1].origin));
        auto const* remote = std::get_if<RemoteOrigin>(&entries[2].origin);
        ASSERT_NE(remote, nullptr);
        EXPECT_EQ(remote->pattern_text, build_constants::chat_origin);
        ASSERT_NE(remote->pattern, nullptr);
        EXPECT_TRUE(remote->pattern->matches(std::string{build_constants::chat_origin} + "/any/path?q#f"));
        for (auto const& entry : entries)
            EXPECT_TRUE(has_main_and_quick_only(entry));
    }
}

// The manifests name the same commands: group A is what the nine core modules' default sets allow,
// group B the application's own commands and the default sets of four plugins.
TEST(CommandAccessList, GroupsAreWhatTheManifestsDefaultSetsAllow)
{
    auto const manifests = build_permission_manifests();
    std::set<std::string> group_a;
    for (auto const* module : {"core:app", "core:event", "core:image", "core:menu", "core:path", "core:resources",
                               "core:tray", "core:webview", "core:window"}) {
        for (auto const& command : default_set_commands(manifests.at(module)))
            group_a.insert(key_prefix(module) + command);
    }
    EXPECT_EQ(group_a, listed_keys(Group::A));

    std::set<std::string> group_b;
    for (auto const& [id, entry] : manifests.at("__app-acl__").permissions) {
        for (auto const& command : entry.commands.allow)
            group_b.insert(command);
    }
    for (auto const* plugin : {"deep-link", "opener", "os", "store"}) {
        for (auto const& command : default_set_commands(manifests.at(plugin)))
            group_b.insert(key_prefix(plugin) + command);
    }
    EXPECT_EQ(group_b, listed_keys(Group::B));
}

// Every command the manifests declare that has no entry, by key.
std::set<std::string> const kUngranted = [] {
    std::set<std::string> keys;
    auto add = [&](std::string_view prefix, std::initializer_list<std::string_view> commands) {
        for (auto command : commands)
            keys.insert(std::string{prefix} + std::string{command});
    };
    add("plugin:app|", {"app_hide", "app_show", "default_window_icon", "exit", "fetch_data_store_identifiers",
                        "remove_data_store", "set_app_theme", "set_dock_visibility"});
    add("plugin:webview|",
        {"clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
         "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus", "set_webview_position",
         "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_show"});
    add("plugin:window|", {"maximize",
                           "center",
                           "close",
                           "create",
                           "destroy",
                           "hide",
                           "minimize",
                           "request_user_attention",
                           "set_always_on_bottom",
                           "set_always_on_top",
                           "set_background_color",
                           "set_badge_count",
                           "set_badge_label",
                           "set_closable",
                           "set_content_protected",
                           "set_cursor_grab",
                           "set_cursor_icon",
                           "set_cursor_position",
                           "set_cursor_visible",
                           "set_decorations",
                           "set_effects",
                           "set_enabled",
                           "set_focus",
                           "set_focusable",
                           "set_fullscreen",
                           "set_fullscreen_on_monitor",
                           "set_icon",
                           "set_ignore_cursor_events",
                           "set_max_size",
                           "set_maximizable",
                           "set_min_size",
                           "set_minimizable",
                           "set_overlay_icon",
                           "set_position",
                           "set_progress_bar",
                           "set_resizable",
                           "set_shadow",
                           "set_simple_fullscreen",
                           "set_size",
                           "set_size_constraints",
                           "set_skip_taskbar",
                           "set_theme",
                           "set_title",
                           "set_title_bar_style",
                           "set_visible_on_all_workspaces",
                           "show",
                           "start_dragging",
                           "start_resize_dragging",
                           "toggle_maximize",
                           "unmaximize",
                           "unminimize"});
    add("plugin:deep-link|", {"is_registered", "register", "unregister"});
    add("plugin:dialog|", {"message", "open", "save"});
    add("plugin:opener|", {"open_path"});
    add("plugin:os|", {"hostname"});
    add("plugin:updater|", {"check", "download", "download_and_install", "install"});
    return keys;
}();

TEST(CommandAccessList, DeclaredCommandsWithoutAnEntryAreExactlyTheEightyFive)
{
    ASSERT_EQ(kUngranted.size(), 85u);
    std::set<std::string> without_entry;
    std::size_t declared = 0;
    for (auto const& [manifest_key, manifest] : build_permission_manifests()) {
        for (auto const& [id, entry] : manifest.permissions) {
            for (auto const& command : entry.commands.allow) {
                auto const key = key_prefix(manifest_key) + command;
                if (id.substr(6) != [&] {
                        std::string kebab = command;
                        for (char& c : kebab)
                            c = c == '_' ? '-' : c;
                        return kebab;
                    }()) {
                    continue;  // a second permission naming the same command
                }
                ++declared;
                if (!built_list().allowed.contains(key))
                    without_entry.insert(key);
            }
        }
    }
    EXPECT_EQ(declared, 122u + 85u);
    EXPECT_EQ(without_entry, kUngranted);
}

TEST(CommandAccessList, OpenerGlobalScopeHoldsTheFourUrlsTwice)
{
    auto const& scopes = built_list().global_scopes;
    ASSERT_EQ(scopes.size(), 1u);
    ASSERT_TRUE(scopes.contains("opener"));
    auto const& opener = scopes.at("opener");
    std::vector<AclValue> expected;
    for (int round = 0; round < 2; ++round) {
        for (auto const* url : {"mailto:*", "tel:*", "http://*", "https://*"})
            expected.push_back({{"url", url}});
    }
    EXPECT_EQ(opener.allow, expected);
    EXPECT_TRUE(opener.deny.empty());
}

TEST(CommandAccessList, NothingDeniedNoCommandScopesOwnCommandsChecked)
{
    EXPECT_TRUE(built_list().denied.empty());
    EXPECT_TRUE(built_list().command_scopes.empty());
    EXPECT_TRUE(built_list().checks_own_commands);
}

TEST(CommandAccessList, AChatOriginThatDoesNotCompileFailsTheBuild)
{
    for (std::string_view origin : {"chat.example.com", "https://chat.example.com/:room", "https://exa mple.com"}) {
        auto const built = build_command_access_list(origin);
        ASSERT_FALSE(built) << origin;
        EXPECT_NE(built.error().text().find(origin), std::string::npos) << built.error().text();
    }
}

// Decisions with the built-in data, as the shell takes them for each command call.
class BuiltInDecisions : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto list = build_command_access_list(build_constants::chat_origin);
        ASSERT_TRUE(list);
        auto frontend = shell::ParsedUrl::parse(std::string{build_constants::chat_origin} + "/");
        ASSERT_TRUE(frontend);
        s_authority = std::make_unique<CommandAccessAuthority const>(build_permission_manifests(), std::move(*list),
                                                                     std::move(*frontend), "zorvel-app");
    }
    static void TearDownTestSuite() { s_authority.reset(); }

    static std::optional<std::vector<AccessEntry>> call(std::string_view key, std::string_view window,
                                                        std::string_view page)
    {
        auto const url = shell::ParsedUrl::parse(page);
        EXPECT_TRUE(url) << page;
        return s_authority->resolve(key, window, "main", s_authority->classify(*url));
    }

    static std::string chat(std::string_view rest)
    {
        return std::string{build_constants::chat_origin} + std::string{rest};
    }

    static std::unique_ptr<CommandAccessAuthority const> s_authority;
};
std::unique_ptr<CommandAccessAuthority const> BuiltInDecisions::s_authority;

TEST_F(BuiltInDecisions, ChatPagesMayCallEveryListedCommandInMainAndQuick)
{
    for (auto const& page : {chat("/"), chat("/c/123?tab=files#msg-9"), chat("/deep/path/"), chat("?only=query"),
                             chat("#only-fragment")}) {
        auto const url = shell::ParsedUrl::parse(page);
        ASSERT_TRUE(url);
        EXPECT_TRUE(std::holds_alternative<LocalCaller>(s_authority->classify(*url))) << page;
        for (auto const& key : keys()) {
            EXPECT_TRUE(call(key, "main", page)) << key << " from " << page;
            EXPECT_TRUE(call(key, "quick", page)) << key << " from " << page;
        }
    }
}

TEST_F(BuiltInDecisions, LocalCallsSelectTheLocalEntriesOnly)
{
    auto const arch = call("plugin:os|arch", "main", chat("/"));
    ASSERT_TRUE(arch);
    EXPECT_EQ(arch->size(), 2u);
    for (auto const& entry : *arch)
        EXPECT_TRUE(std::holds_alternative<LocalOrigin>(entry.origin));
    auto const title = call("plugin:window|title", "main", chat("/"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->size(), 1u);
}

TEST_F(BuiltInDecisions, OwnCommandPassesTheList)
{
    // The list permits it; the bridge then finds no handler for it.
    for (auto const* key : {"capture_window", "hide_quick_panel", "launch_at_login", "quick_panel_shortcut",
                            "set_launch_at_login", "set_quick_panel_shortcut"}) {
        EXPECT_TRUE(call(key, "main", chat("/"))) << key;
    }
}

TEST_F(BuiltInDecisions, OtherOriginsAreRefusedEveryCommand)
{
    auto const host = shell::ParsedUrl::parse(chat("/"));
    ASSERT_TRUE(host);
    std::string const chat_host{host->host().value_or("")};
    for (auto const& page :
         {"http://" + chat_host + "/", "https://" + chat_host + ":8443/", std::string{"https://other.example.com/"},
          "https://evil." + chat_host + "/", std::string{"about:blank"}}) {
        auto const url = shell::ParsedUrl::parse(page);
        ASSERT_TRUE(url);
        EXPECT_TRUE(std::holds_alternative<RemoteCaller>(s_authority->classify(*url))) << page;
        for (auto const& key : keys()) {
            EXPECT_FALSE(call(key, "main", page)) << key << " from " << page;
        }
    }
}

TEST_F(BuiltInDecisions, OtherWindowLabelsAreRefusedEveryCommand)
{
    for (auto const* window : {"settings", "Main", "MAIN", "main ", "mainx", "quick2", ""}) {
        for (auto const& key : keys()) {
            EXPECT_FALSE(call(key, window, chat("/"))) << key << " in " << window;
        }
    }
}

TEST_F(BuiltInDecisions, CommandsWithoutAnEntryAreRefusedWithTheirKey)
{
    for (auto const& key : kUngranted) {
        EXPECT_FALSE(call(key, "main", chat("/"))) << key;
    }
    EXPECT_EQ(CommandAccessAuthority::refusal_text("plugin:opener|open_path"),
              "Command plugin:opener|open_path not allowed by ACL");
}

struct KeyCase {
    std::string_view name;
    std::string_view key;
    bool permitted;
};

constexpr KeyCase kKeyCases[] = {
    {"listed", "plugin:os|arch", true},
    {"upper_case_command", "plugin:os|Arch", false},
    {"upper_case_prefix", "Plugin:os|arch", false},
    {"trailing_blank", "plugin:os|arch ", false},
    {"leading_blank", " plugin:os|arch", false},
    {"bare_plugin_command", "arch", false},
    {"own_command_with_prefix", "plugin:app|capture_window", false},
    {"own_command_other_case", "Capture_window", false},
    {"prefix_of_a_key", "plugin:os|", false},
    {"empty", "", false},
};

class BuiltInKeys : public BuiltInDecisions, public testing::WithParamInterface<KeyCase> {};

TEST_P(BuiltInKeys, MatchExactly)
{
    EXPECT_EQ(call(GetParam().key, "main", chat("/")).has_value(), GetParam().permitted);
}

INSTANTIATE_TEST_SUITE_P(Table, BuiltInKeys, testing::ValuesIn(kKeyCases),
                         [](auto const& info) { return std::string(info.param.name); });

struct OpenerCase {
    std::string_view name;
    std::string_view url;
    bool allowed;
};

constexpr OpenerCase kOpenerCases[] = {
    {"mailto", "mailto:someone@example.com", true},
    {"tel", "tel:+15551234567", true},
    {"http", "http://example.com/a?b#c", true},
    {"https", "https://example.com/a/b/c", true},
    {"file", "file:///home/user/.ssh/id_rsa", false},
    {"javascript", "javascript:alert(1)", false},
    {"data", "data:text/html,hi", false},
    {"ftp", "ftp://example.com/", false},
    {"custom_scheme", "zorvel://open", false},
    {"http_without_slashes", "http:example.com", false},
};

class BuiltInOpener : public BuiltInDecisions, public testing::WithParamInterface<OpenerCase> {};

TEST_P(BuiltInOpener, OpensOnlyTheDefaultSchemes)
{
    EXPECT_EQ(s_authority->opener_url_allowed(GetParam().url), GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(Table, BuiltInOpener, testing::ValuesIn(kOpenerCases),
                         [](auto const& info) { return std::string(info.param.name); });

}  // namespace
