#include "context/build_app_context.hpp"

#include "context/build_constants.hpp"
#include "context/built_in_access_list.hpp"
#include "context/default_icon.hpp"
#include "context/permission_manifests.hpp"
#include "shell/acl/command_access_authority.hpp"
#include "shell/app/page_scripts.hpp"

namespace {

// Pages of the custom protocol count as local pages.
constexpr char CUSTOM_PROTOCOL_SCHEME[] = "zorvel-app";

}  // namespace

shell::Result<shell::AppContext> build_app_context(std::unique_ptr<shell::AssetProvider> assets)
{
    auto config = built_in_config();
    if (!config)
        return std::unexpected{config.error()};

    auto version = shell::SemVer::parse("1.3.2");
    if (!version)
        return std::unexpected{version.error()};
    shell::ProductInfo product{"zorvel", std::move(*version), "", "zorvel Chat native app", "zorvel-chat"};

    auto manifests = build_permission_manifests();
    auto list = build_command_access_list(build_constants::chat_origin);
    if (!list)
        return std::unexpected{list.error()};
    auto authority = std::make_shared<shell::acl::CommandAccessAuthority const>(
        std::move(manifests), std::move(*list), config->frontend_location, CUSTOM_PROTOCOL_SCHEME);

    shell::AppContext context;
    context.config = std::move(*config);
    context.assets = std::move(assets);
    context.default_window_icon = shell::Icon{DEFAULT_ICON_RGBA, DEFAULT_ICON_SIZE, DEFAULT_ICON_SIZE};
    context.product = std::move(product);
    context.ipc_pattern = "brownfield";
    context.authority = std::move(authority);
    using namespace shell::page_scripts;
    context.page_scripts = {core, deep_link, dialog, opener, os, store, updater};
    return context;
}
