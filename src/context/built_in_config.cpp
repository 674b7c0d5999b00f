// The built-in configuration and product description.
#include <fmt/format.h>

#include <ranges>

#include "context/build_app_context.hpp"
#include "context/build_constants.hpp"

namespace {

// The host name of the shell's IPC origin, for the content-security policy.
constexpr char IPC_ORIGIN[] = "http://ipc.localhost";
constexpr char DEV_SERVER_LOCATION[] = "http://localhost:3003/";

shell::WindowSettings main_window()
{
    shell::WindowSettings w;
    w.label = "main";
    w.create = false;  // the set-up hook creates it, with the link handlers
    w.url = "index.html";
    w.center = true;
    w.width = 1280;
    w.height = 800;
    w.min_width = 640;
    w.min_height = 480;
    w.title = "zorvel";
    w.title_bar_style = shell::WindowSettings::TitleBarStyle::Overlay;
    w.hidden_title = true;
    return w;
}

shell::ContentSecurityPolicy content_security_policy()
{
    std::string const origin{build_constants::chat_origin};
    std::string const domain{build_constants::service_domain};
    shell::ContentSecurityPolicy csp;
    csp.emplace("connect-src", fmt::format("ipc: {} {} https://*.{}", IPC_ORIGIN, origin, domain));
    csp.emplace("default-src", fmt::format("'self' {} customprotocol: asset:", origin));
    csp.emplace("script-src", fmt::format("'self' {}", origin));
    csp.emplace("style-src", fmt::format("'self' 'unsafe-inline' {}", origin));
    csp.emplace("worker-src", "'self' blob: data:");
    return csp;
}

shell::Result<shell::PluginSettings> plugin_settings()
{
    shell::PluginSettings plugins;
    plugins.emplace("deep-link", shell::JsonValue{{"desktop", {{"schemes", {"zorvel"}}}}});
    plugins.emplace("updater",
                    shell::JsonValue{
                        {"endpoints", {fmt::format("https://{}/desktop/latest.json", build_constants::service_domain)}},
                        {"pubkey", std::string{build_constants::updater_pubkey}},
                        {"requireSignedVersion", true},
                        {"windows", {{"installMode", "passive"}}}});
    if (!build_constants::navigation_guard.empty()) {
        auto guard = shell::JsonValue::parse(build_constants::navigation_guard, nullptr, false);
        if (guard.is_discarded())
            return shell::fail("the built-in zorvel-navigation section is not valid JSON");
        plugins.emplace("zorvel-navigation", std::move(guard));
    }
    return plugins;
}

}  // namespace

std::string app_identifier(std::string_view service_domain)
{
    std::vector<std::string_view> labels;
    for (auto label : std::views::split(service_domain, '.'))
        labels.emplace_back(label.begin(), label.end());
    std::string id;
    for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
        id += *it;
        id += '.';
    }
    return id + "chat";
}

shell::Result<shell::BuiltInConfig> built_in_config()
{
    shell::BuiltInConfig config;
    config.product_name = "zorvel";
    config.version = "1.3.2";
    config.identifier = app_identifier(build_constants::service_domain);
    config.windows.push_back(main_window());
    config.csp = content_security_policy();
    config.freeze_prototype = false;
    config.ipc_pattern = "brownfield";
    config.global_page_api = true;
    config.identifier_as_app_id = false;

    auto dev = shell::ParsedUrl::parse(DEV_SERVER_LOCATION);
    if (!dev)
        return std::unexpected{dev.error()};
    config.dev_server_location = std::move(*dev);
    auto frontend = shell::ParsedUrl::parse(std::string{build_constants::chat_origin} + "/");
    if (!frontend)
        return std::unexpected{frontend.error()};
    config.frontend_location = std::move(*frontend);

    config.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};
    auto plugins = plugin_settings();
    if (!plugins)
        return std::unexpected{plugins.error()};
    config.plugins = std::move(*plugins);
    return config;
}
