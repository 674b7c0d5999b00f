#include "context/built_in_access_list.hpp"

#include <initializer_list>
#include <memory>
#include <string>

namespace {

using shell::acl::AccessEntry;
using shell::acl::AclValue;
using shell::acl::CommandAccessList;
using shell::acl::GlobPattern;
using shell::acl::LocalOrigin;
using shell::acl::RemoteOrigin;
using shell::acl::UrlPattern;

// Who may call a command: local pages only, or local pages and the chat service's pages.
enum class Grant { LocalOnly, LocalAndChat };

struct CommandGroup {
    std::string_view prefix;
    Grant grant;
    std::initializer_list<std::string_view> commands;
};

// In the order of the list's keys.
// A table: kept in rows as written, not one name a line.
// clang-format off
CommandGroup const kGroups[] = {
    {"", Grant::LocalAndChat, {"capture_window", "hide_quick_panel", "launch_at_login"}},
    {"plugin:app|", Grant::LocalOnly,
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version",
      "supports_multiple_windows", "version"}},
    {"plugin:deep-link|", Grant::LocalAndChat, {"get_current"}},
    {"plugin:event|", Grant::LocalOnly, {"emit", "emit_to", "listen", "unlisten"}},
    {"plugin:image|", Grant::LocalOnly, {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"plugin:menu|", Grant::LocalOnly,
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
      "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
      "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
      "text"}},
    {"plugin:opener|", Grant::LocalAndChat, {"open_url", "reveal_item_in_dir"}},
    {"plugin:os|", Grant::LocalAndChat,
     {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"}},
    {"plugin:path|", Grant::LocalOnly,
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"plugin:resources|", Grant::LocalOnly, {"close"}},
    {"plugin:store|", Grant::LocalAndChat,
     {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload", "reset", "save",
      "set", "values"}},
    {"plugin:tray|", Grant::LocalOnly,
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
      "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"plugin:webview|", Grant::LocalOnly,
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"plugin:window|", Grant::LocalOnly,
     {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
      "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
      "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
      "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
      "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"}},
    {"", Grant::LocalAndChat, {"quick_panel_shortcut", "set_launch_at_login", "set_quick_panel_shortcut"}},
};
// clang-format on

constexpr std::string_view kWindowPatterns[] = {"main", "quick"};

constexpr std::string_view kOpenerUrls[] = {"mailto:*", "tel:*", "http://*", "https://*"};

shell::Result<AccessEntry> make_entry(shell::acl::EntryOrigin origin)
{
    AccessEntry entry{.origin = std::move(origin)};
    for (auto text : kWindowPatterns) {
        auto pattern = GlobPattern::compile(text);
        if (!pattern)
            return std::unexpected{pattern.error()};
        entry.window_patterns.push_back(std::move(*pattern));
    }
    return entry;
}

}  // namespace

shell::Result<CommandAccessList> build_command_access_list(std::string_view chat_origin)
{
    CommandAccessList list;
    for (auto const& group : kGroups) {
        for (auto command : group.commands) {
            std::string key{group.prefix};
            key += command;
            std::vector<AccessEntry> entries;
            int const local_entries = group.grant == Grant::LocalOnly ? 1 : 2;
            for (int i = 0; i < local_entries; ++i) {
                auto entry = make_entry(LocalOrigin{});
                if (!entry)
                    return std::unexpected{entry.error()};
                entries.push_back(std::move(*entry));
            }
            if (group.grant == Grant::LocalAndChat) {
                auto pattern = UrlPattern::compile(chat_origin, UrlPattern::Defaults::AnyPathSearchHash);
                if (!pattern)
                    return std::unexpected{pattern.error()};
                auto entry = make_entry(RemoteOrigin{
                    .pattern_text = std::string{chat_origin},
                    .pattern = std::make_shared<UrlPattern const>(std::move(*pattern)),
                });
                if (!entry)
                    return std::unexpected{entry.error()};
                entries.push_back(std::move(*entry));
            }
            list.allowed.insert_or_assign(std::move(key), std::move(entries));
        }
    }

    shell::acl::ScopeLists opener;
    // The opener's four default URL patterns stand twice, in the same order; the repeat changes
    // nothing.
    for (int round = 0; round < 2; ++round) {
        for (auto url : kOpenerUrls) {
            opener.allow.push_back(AclValue{{"url", std::string{url}}});
        }
    }
    list.global_scopes.emplace("opener", std::move(opener));
    list.checks_own_commands = true;
    return list;
}
