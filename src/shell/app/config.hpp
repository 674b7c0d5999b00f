// The shell's configuration records: the built-in configuration, its window records and the product
// description. Plain read-only data, built once per process.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "shell/app/plugin_settings.hpp"
#include "shell/base/semver.hpp"
#include "shell/url/url.hpp"

namespace shell {

// One window of the configuration. Fields that only other desktop systems use are left out.
struct WindowSettings {
    std::string label;
    bool create{true};
    std::string url;  // an application path, resolved against the frontend location, or a full URL
    std::optional<std::string> user_agent;
    bool drag_drop_enabled{true};
    bool center{false};
    std::optional<double> x, y;
    double width{800};
    double height{600};
    std::optional<double> min_width, min_height, max_width, max_height;
    bool resizable{true};
    bool maximizable{true};
    bool minimizable{true};
    bool closable{true};
    std::optional<std::string> title;  // none: the shell's default title
    bool fullscreen{false};
    bool focus{true};
    bool focusable{true};
    bool transparent{false};
    bool maximized{false};
    bool visible{true};
    bool decorations{true};
    bool always_on_bottom{false};
    bool always_on_top{false};
    bool visible_on_all_workspaces{false};
    bool content_protected{false};
    bool skip_taskbar{false};
    enum class TitleBarStyle { Visible, Transparent, Overlay } title_bar_style{TitleBarStyle::Visible};
    bool hidden_title{false};
    bool shadow{true};
    bool incognito{false};
    bool zoom_hotkeys_enabled{false};
    std::optional<bool> devtools;
    bool javascript_disabled{false};
    bool allow_link_preview{true};
    bool general_autofill_enabled{true};
};

// Directive name -> its space-separated sources. A hash map: directive order is not fixed.
using ContentSecurityPolicy = std::unordered_map<std::string, std::string>;

struct BuiltInConfig {
    std::string product_name;
    std::string version;
    std::string identifier;  // names the per-user data folder
    std::vector<WindowSettings> windows;
    ContentSecurityPolicy csp;
    bool freeze_prototype{false};
    std::string ipc_pattern;  // "brownfield"
    bool global_page_api{false};
    bool identifier_as_app_id{false};
    ParsedUrl frontend_location;
    std::optional<ParsedUrl> dev_server_location;
    std::vector<std::string> icons;
    PluginSettings plugins;
};

struct ProductInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// Resolves a window's page: "index.html" is the frontend location itself, another application path
// is joined to it, and a full URL stands as it is.
Result<ParsedUrl> resolve_window_page(std::string const& page, ParsedUrl const& frontend_location);

}  // namespace shell
