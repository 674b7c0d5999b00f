#include "context/permission_manifests.hpp"

#include <initializer_list>
#include <string>
#include <string_view>

namespace {

using shell::acl::AclValue;
using shell::acl::ManifestSet;
using shell::acl::PermissionEntry;
using shell::acl::PermissionGroup;
using shell::acl::PermissionManifest;
using Names = std::initializer_list<std::string_view>;

std::string kebab(std::string_view command)
{
    std::string text{command};
    for (char& c : text) {
        if (c == '_')
            c = '-';
    }
    return text;
}

void add_permission(PermissionManifest& manifest, PermissionEntry entry)
{
    auto key = entry.identifier;
    manifest.permissions.emplace(std::move(key), std::move(entry));
}

// Every command gets an "allow-" and a "deny-" permission naming it alone.
void add_command_pairs(PermissionManifest& manifest, Names commands)
{
    for (auto command : commands) {
        PermissionEntry allow{.identifier = "allow-" + kebab(command)};
        allow.commands.allow.emplace_back(command);
        add_permission(manifest, std::move(allow));
        PermissionEntry deny{.identifier = "deny-" + kebab(command)};
        deny.commands.deny.emplace_back(command);
        add_permission(manifest, std::move(deny));
    }
}

PermissionGroup default_set(Names members)
{
    PermissionGroup group{.identifier = "default", .description = ""};
    for (auto member : members) {
        group.permissions.emplace_back(member);
    }
    return group;
}

PermissionManifest pairs_manifest(Names commands, Names default_members)
{
    PermissionManifest manifest;
    add_command_pairs(manifest, commands);
    manifest.default_set = default_set(default_members);
    return manifest;
}

// Tables of names: kept as written, not one name a line.
// clang-format off
PermissionManifest app_acl_manifest()
{
    PermissionManifest manifest;
    add_command_pairs(manifest, {"capture_window", "hide_quick_panel", "launch_at_login", "quick_panel_shortcut",
                                 "set_launch_at_login", "set_quick_panel_shortcut"});
    return manifest;
}

PermissionManifest core_manifest()
{
    PermissionManifest manifest;
    manifest.default_set =
        default_set({"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
                     "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
                     "core:tray:default"});
    return manifest;
}

PermissionManifest core_app_manifest()
{
    return pairs_manifest(
        {"app_hide", "app_show", "bundle_type", "default_window_icon", "exit", "fetch_data_store_identifiers",
         "identifier", "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme",
         "set_dock_visibility", "shell_version", "supports_multiple_windows", "version"},
        {"allow-version", "allow-name", "allow-shell-version", "allow-identifier", "allow-bundle-type",
         "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows"});
}

PermissionManifest core_event_manifest()
{
    return pairs_manifest({"emit", "emit_to", "listen", "unlisten"},
                          {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"});
}

PermissionManifest core_image_manifest()
{
    return pairs_manifest({"from_bytes", "from_path", "new", "rgba", "size"},
                          {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"});
}

PermissionManifest core_menu_manifest()
{
    return pairs_manifest(
        {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
         "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
         "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
         "set_text", "text"},
        {"allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove", "allow-remove-at",
         "allow-items", "allow-get", "allow-popup", "allow-create-default", "allow-set-as-app-menu",
         "allow-set-as-window-menu", "allow-text", "allow-set-text", "allow-is-enabled", "allow-set-enabled",
         "allow-set-accelerator", "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp",
         "allow-is-checked", "allow-set-checked", "allow-set-icon"});
}

PermissionManifest core_path_manifest()
{
    return pairs_manifest({"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                           "resolve_directory"},
                          {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
                           "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"});
}

PermissionManifest core_resources_manifest()
{
    return pairs_manifest({"close"}, {"allow-close"});
}

PermissionManifest core_tray_manifest()
{
    return pairs_manifest(
        {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
         "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
         "set_visible"},
        {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
         "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
         "allow-set-icon-as-template", "allow-set-icon-with-as-template", "allow-set-show-menu-on-left-click"});
}

PermissionManifest core_webview_manifest()
{
    return pairs_manifest(
        {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
         "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
         "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
         "webview_hide", "webview_position", "webview_show", "webview_size"},
        {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size", "allow-internal-toggle-devtools"});
}

PermissionManifest core_window_manifest()
{
    return pairs_manifest(
        {"activity_name", "available_monitors", "center", "close", "create", "current_monitor", "cursor_position",
         "destroy", "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize",
         "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
         "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible",
         "maximize", "minimize", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
         "request_user_attention", "scale_factor", "scene_identifier", "set_always_on_bottom", "set_always_on_top",
         "set_background_color", "set_badge_count", "set_badge_label", "set_closable", "set_content_protected",
         "set_cursor_grab", "set_cursor_icon", "set_cursor_position", "set_cursor_visible", "set_decorations",
         "set_effects", "set_enabled", "set_focus", "set_focusable", "set_fullscreen", "set_fullscreen_on_monitor",
         "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size",
         "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
         "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
         "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging",
         "theme", "title", "toggle_maximize", "unmaximize", "unminimize"},
        {"allow-get-all-windows", "allow-scale-factor", "allow-inner-position", "allow-outer-position",
         "allow-inner-size", "allow-outer-size", "allow-is-fullscreen", "allow-is-minimized", "allow-is-maximized",
         "allow-is-focused", "allow-is-decorated", "allow-is-resizable", "allow-is-maximizable",
         "allow-is-minimizable", "allow-is-closable", "allow-is-visible", "allow-is-enabled", "allow-title",
         "allow-current-monitor", "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors",
         "allow-cursor-position", "allow-theme", "allow-is-always-on-top", "allow-activity-name",
         "allow-scene-identifier", "allow-internal-toggle-maximize"});
}

PermissionManifest deep_link_manifest()
{
    return pairs_manifest({"get_current", "is_registered", "register", "unregister"}, {"allow-get-current"});
}

PermissionManifest dialog_manifest()
{
    auto manifest = pairs_manifest({"message", "open", "save"}, {"allow-message", "allow-save", "allow-open"});
    // "ask" and "confirm" are message dialogs too: their permissions name `message`.
    for (std::string_view alias : {"ask", "confirm"}) {
        PermissionEntry allow{.identifier = "allow-" + std::string{alias}};
        allow.commands.allow.emplace_back("message");
        add_permission(manifest, std::move(allow));
        PermissionEntry deny{.identifier = "deny-" + std::string{alias}};
        deny.commands.deny.emplace_back("message");
        add_permission(manifest, std::move(deny));
    }
    return manifest;
}

PermissionManifest opener_manifest()
{
    auto manifest = pairs_manifest({"open_path", "open_url", "reveal_item_in_dir"},
                                   {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"});
    // Which URLs a page may have opened; it names no command.
    PermissionEntry urls{.identifier = "allow-default-urls"};
    std::vector<AclValue> allowed;
    for (std::string_view url : {"mailto:*", "tel:*", "http://*", "https://*"}) {
        allowed.push_back(AclValue{{"url", std::string{url}}});
    }
    urls.scope.allow = std::move(allowed);
    add_permission(manifest, std::move(urls));
    return manifest;
}

PermissionManifest os_manifest()
{
    return pairs_manifest(
        {"arch", "exe_extension", "family", "hostname", "locale", "os_type", "platform", "version"},
        {"allow-arch", "allow-exe-extension", "allow-family", "allow-locale", "allow-os-type", "allow-platform",
         "allow-version"});
}

PermissionManifest store_manifest()
{
    return pairs_manifest({"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load",
                           "reload", "reset", "save", "set", "values"},
                          {"allow-load", "allow-get-store", "allow-set", "allow-get", "allow-has", "allow-delete",
                           "allow-clear", "allow-reset", "allow-keys", "allow-values", "allow-entries",
                           "allow-length", "allow-reload", "allow-save"});
}

PermissionManifest updater_manifest()
{
    return pairs_manifest({"check", "download", "download_and_install", "install"},
                          {"allow-check", "allow-download", "allow-install", "allow-download-and-install"});
}
// clang-format on

}  // namespace

shell::acl::ManifestSet build_permission_manifests()
{
    ManifestSet set;
    set.emplace("__app-acl__", app_acl_manifest());
    set.emplace("core", core_manifest());
    set.emplace("core:app", core_app_manifest());
    set.emplace("core:event", core_event_manifest());
    set.emplace("core:image", core_image_manifest());
    set.emplace("core:menu", core_menu_manifest());
    set.emplace("core:path", core_path_manifest());
    set.emplace("core:resources", core_resources_manifest());
    set.emplace("core:tray", core_tray_manifest());
    set.emplace("core:webview", core_webview_manifest());
    set.emplace("core:window", core_window_manifest());
    set.emplace("deep-link", deep_link_manifest());
    set.emplace("dialog", dialog_manifest());
    set.emplace("opener", opener_manifest());
    set.emplace("os", os_manifest());
    set.emplace("store", store_manifest());
    set.emplace("updater", updater_manifest());
    return set;
}
