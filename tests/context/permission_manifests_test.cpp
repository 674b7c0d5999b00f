#include "context/permission_manifests.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using shell::acl::ManifestSet;
using shell::acl::PermissionManifest;

ManifestSet const& manifests()
{
    static ManifestSet const set = build_permission_manifests();
    return set;
}

std::string kebab(std::string_view command)
{
    std::string text{command};
    for (char& c : text) {
        if (c == '_')
            c = '-';
    }
    return text;
}

// The commands that a manifest's allow-/deny- pairs declare.
std::set<std::string> declared_commands(PermissionManifest const& manifest)
{
    std::set<std::string> commands;
    for (auto const& [id, entry] : manifest.permissions) {
        for (auto const& command : entry.commands.allow) {
            if (id == "allow-" + kebab(command))
                commands.insert(command);
        }
    }
    return commands;
}

TEST(PermissionManifests, SetHoldsTheSeventeenManifestsInByteOrder)
{
    std::vector<std::string> keys;
    for (auto const& [key, manifest] : manifests())
        keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"__app-acl__", "core", "core:app", "core:event", "core:image", "core:menu",
                                        "core:path", "core:resources", "core:tray", "core:webview", "core:window",
                                        "deep-link", "dialog", "opener", "os", "store", "updater"}));
}

struct CountCase {
    std::string_view key;
    std::size_t commands;
    std::size_t permissions;
    std::optional<std::size_t> default_members;  // nullopt: no default set at all
};

constexpr CountCase kCounts[] = {
    {"__app-acl__", 6, 12, std::nullopt},
    {"core", 0, 0, 9},
    {"core:app", 16, 32, 8},
    {"core:event", 4, 8, 4},
    {"core:image", 5, 10, 5},
    {"core:menu", 22, 44, 22},
    {"core:path", 8, 16, 8},
    {"core:resources", 1, 2, 1},
    {"core:tray", 12, 24, 12},
    {"core:webview", 18, 36, 4},
    {"core:window", 79, 158, 28},
    {"deep-link", 4, 8, 1},
    {"dialog", 3, 10, 3},
    {"opener", 3, 7, 3},
    {"os", 8, 16, 7},
    {"store", 14, 28, 14},
    {"updater", 4, 8, 4},
};

class ManifestCounts : public testing::TestWithParam<CountCase> {};

TEST_P(ManifestCounts, CommandsPermissionsAndDefaultMembers)
{
    auto const& c = GetParam();
    auto const& manifest = manifests().at(std::string{c.key});
    EXPECT_EQ(declared_commands(manifest).size(), c.commands);
    EXPECT_EQ(manifest.permissions.size(), c.permissions);
    ASSERT_EQ(manifest.default_set.has_value(), c.default_members.has_value());
    if (manifest.default_set) {
        EXPECT_EQ(manifest.default_set->identifier, "default");
        EXPECT_EQ(manifest.default_set->description, "");
        EXPECT_EQ(manifest.default_set->permissions.size(), *c.default_members);
    }
    EXPECT_TRUE(manifest.sets.empty());
    EXPECT_FALSE(manifest.scope_schema);
}

INSTANTIATE_TEST_SUITE_P(Table, ManifestCounts, testing::ValuesIn(kCounts), [](auto const& info) {
    std::string name;
    for (char c : info.param.key)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

TEST(PermissionManifests, TotalsOverTheFirstTenAndTheLastSeven)
{
    std::size_t permissions_first = 0, commands_first = 0, members_first = 0;
    std::size_t permissions_last = 0, members_last = 0;
    std::size_t index = 0;
    for (auto const& [key, manifest] : manifests()) {
        std::size_t const members = manifest.default_set ? manifest.default_set->permissions.size() : 0;
        bool const last_seven = index >= 10;  // "core:window" onwards
        if (last_seven) {
            permissions_last += manifest.permissions.size();
            members_last += members;
        } else {
            permissions_first += manifest.permissions.size();
            commands_first += declared_commands(manifest).size();
            members_first += members;
        }
        ++index;
    }
    EXPECT_EQ(permissions_first, 184u);
    EXPECT_EQ(commands_first, 92u);
    EXPECT_EQ(members_first, 73u);
    EXPECT_EQ(permissions_last, 235u);
    EXPECT_EQ(members_last, 60u);
}

// The permissions that do not follow the pair form, per manifest.
std::set<std::string> const& exceptions(std::string_view key)
{
    static std::set<std::string> const none;
    static std::set<std::string> const dialog{"allow-ask", "allow-confirm", "deny-ask", "deny-confirm"};
    static std::set<std::string> const opener{"allow-default-urls"};
    if (key == "dialog")
        return dialog;
    if (key == "opener")
        return opener;
    return none;
}

TEST(PermissionManifests, EveryOtherPermissionIsOneHalfOfACommandPair)
{
    for (auto const& [key, manifest] : manifests()) {
        for (auto const& [id, entry] : manifest.permissions) {
            SCOPED_TRACE(key + " " + id);
            EXPECT_EQ(id, entry.identifier);
            EXPECT_FALSE(entry.description);
            EXPECT_FALSE(entry.platforms);
            EXPECT_FALSE(entry.version);
            if (exceptions(key).contains(id))
                continue;
            EXPECT_FALSE(entry.scope.allow);
            EXPECT_FALSE(entry.scope.deny);
            bool const allow = id.starts_with("allow-");
            auto const& named = allow ? entry.commands.allow : entry.commands.deny;
            auto const& other = allow ? entry.commands.deny : entry.commands.allow;
            ASSERT_EQ(named.size(), 1u);
            EXPECT_TRUE(other.empty());
            EXPECT_EQ(id, (allow ? "allow-" : "deny-") + kebab(named[0]));
            // Its partner is there too.
            auto const partner = (allow ? "deny-" : "allow-") + kebab(named[0]);
            EXPECT_TRUE(manifest.permissions.contains(partner)) << partner;
        }
    }
}

TEST(PermissionManifests, IterationYieldsAllowBeforeDeny)
{
    for (auto const& [key, manifest] : manifests()) {
        bool seen_deny = false;
        for (auto const& [id, entry] : manifest.permissions) {
            if (id.starts_with("deny-"))
                seen_deny = true;
            else
                EXPECT_FALSE(seen_deny) << key << " " << id;
        }
    }
}

TEST(PermissionManifests, DefaultMembersAreAllowPermissionsOfTheSameManifest)
{
    for (auto const& [key, manifest] : manifests()) {
        if (!manifest.default_set || key == "core")
            continue;
        for (auto const& member : manifest.default_set->permissions) {
            EXPECT_TRUE(member.starts_with("allow-")) << key << " " << member;
            EXPECT_TRUE(manifest.permissions.contains(member)) << key << " " << member;
        }
    }
}

TEST(PermissionManifests, CoreNamesTheNineModuleDefaultSetsInDeclaredOrder)
{
    auto const& core = manifests().at("core");
    EXPECT_TRUE(core.permissions.empty());
    ASSERT_TRUE(core.default_set);
    EXPECT_EQ(core.default_set->permissions,
              (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                        "core:webview:default", "core:app:default", "core:image:default",
                                        "core:resources:default", "core:menu:default", "core:tray:default"}));
    for (auto const& member : core.default_set->permissions) {
        auto const manifest_key = member.substr(0, member.size() - std::string_view{":default"}.size());
        ASSERT_TRUE(manifests().contains(manifest_key)) << member;
        EXPECT_TRUE(manifests().at(manifest_key).default_set) << member;
    }
}

struct DefaultSetCase {
    std::string_view key;
    std::vector<std::string> members;
};

std::vector<DefaultSetCase> const kDefaultSets = {
    {"core:app",
     {"allow-version", "allow-name", "allow-shell-version", "allow-identifier", "allow-bundle-type",
      "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows"}},
    {"core:event", {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
    {"core:image", {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
    {"core:path",
     {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname", "allow-extname",
      "allow-basename", "allow-is-absolute"}},
    {"core:resources", {"allow-close"}},
    {"core:webview",
     {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size", "allow-internal-toggle-devtools"}},
    {"deep-link", {"allow-get-current"}},
    {"dialog", {"allow-message", "allow-save", "allow-open"}},
    {"opener", {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}},
    {"os",
     {"allow-arch", "allow-exe-extension", "allow-family", "allow-locale", "allow-os-type", "allow-platform",
      "allow-version"}},
    {"updater", {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}},
};

TEST(PermissionManifests, DefaultSetsKeepTheirDeclaredOrder)
{
    for (auto const& c : kDefaultSets) {
        auto const& manifest = manifests().at(std::string{c.key});
        ASSERT_TRUE(manifest.default_set) << c.key;
        EXPECT_EQ(manifest.default_set->permissions, c.members) << c.key;
    }
    auto const& menu = manifests().at("core:menu").default_set->permissions;
    EXPECT_EQ(menu.front(), "allow-new");
    EXPECT_EQ(menu[17], "allow-set-as-windows-menu-for-nsapp");
    EXPECT_EQ(menu.back(), "allow-set-icon");
    auto const& tray = manifests().at("core:tray").default_set->permissions;
    EXPECT_EQ(tray[1], "allow-get-by-id");
    EXPECT_EQ(tray.back(), "allow-set-show-menu-on-left-click");
    auto const& window = manifests().at("core:window").default_set->permissions;
    EXPECT_EQ(window.front(), "allow-get-all-windows");
    EXPECT_EQ(window[17], "allow-title");
    EXPECT_EQ(window.back(), "allow-internal-toggle-maximize");
    auto const& store = manifests().at("store").default_set->permissions;
    EXPECT_EQ(store.front(), "allow-load");
    EXPECT_EQ(store[1], "allow-get-store");
    EXPECT_EQ(store.back(), "allow-save");
}

TEST(PermissionManifests, AppAclHasItsSixCommandsAndNoDefaultSet)
{
    auto const& app = manifests().at("__app-acl__");
    EXPECT_FALSE(app.default_set);
    EXPECT_EQ(declared_commands(app),
              (std::set<std::string>{"capture_window", "hide_quick_panel", "launch_at_login", "quick_panel_shortcut",
                                     "set_launch_at_login", "set_quick_panel_shortcut"}));
}

TEST(PermissionManifests, ShellVersionCommandFollowsThePairForm)
{
    auto const& app = manifests().at("core:app");
    ASSERT_TRUE(app.permissions.contains("allow-shell-version"));
    EXPECT_EQ(app.permissions.at("allow-shell-version").commands.allow, std::vector<std::string>{"shell_version"});
    EXPECT_EQ(app.permissions.at("deny-shell-version").commands.deny, std::vector<std::string>{"shell_version"});
}

TEST(PermissionManifests, MultiWordCommandsConvertEveryUnderscore)
{
    auto const& tray = manifests().at("core:tray").permissions;
    ASSERT_TRUE(tray.contains("allow-set-icon-with-as-template"));
    EXPECT_EQ(tray.at("allow-set-icon-with-as-template").commands.allow,
              std::vector<std::string>{"set_icon_with_as_template"});
    auto const& menu = manifests().at("core:menu").permissions;
    EXPECT_TRUE(menu.contains("deny-set-as-windows-menu-for-nsapp"));
    auto const& resources = manifests().at("core:resources").permissions;
    EXPECT_TRUE(resources.contains("allow-close"));
    EXPECT_TRUE(resources.contains("deny-close"));
}

TEST(PermissionManifests, DialogAskAndConfirmNameTheMessageCommand)
{
    auto const& dialog = manifests().at("dialog").permissions;
    for (auto id : {"allow-ask", "allow-confirm", "allow-message"}) {
        ASSERT_TRUE(dialog.contains(id)) << id;
        EXPECT_EQ(dialog.at(id).commands.allow, std::vector<std::string>{"message"}) << id;
        EXPECT_TRUE(dialog.at(id).commands.deny.empty()) << id;
    }
    for (auto id : {"deny-ask", "deny-confirm", "deny-message"}) {
        ASSERT_TRUE(dialog.contains(id)) << id;
        EXPECT_EQ(dialog.at(id).commands.deny, std::vector<std::string>{"message"}) << id;
        EXPECT_TRUE(dialog.at(id).commands.allow.empty()) << id;
    }
}

TEST(PermissionManifests, OnlyTheOpenerDefaultUrlsCarryAScope)
{
    for (auto const& [key, manifest] : manifests()) {
        for (auto const& [id, entry] : manifest.permissions) {
            if (key == "opener" && id == "allow-default-urls")
                continue;
            EXPECT_FALSE(entry.scope.allow) << key << " " << id;
            EXPECT_FALSE(entry.scope.deny) << key << " " << id;
        }
    }
    auto const& urls = manifests().at("opener").permissions.at("allow-default-urls");
    EXPECT_TRUE(urls.commands.allow.empty());
    EXPECT_TRUE(urls.commands.deny.empty());
    ASSERT_TRUE(urls.scope.allow);
    EXPECT_FALSE(urls.scope.deny);
    std::vector<shell::JsonValue> const expected{
        {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
    EXPECT_EQ(*urls.scope.allow, expected);
    for (auto const& value : *urls.scope.allow) {
        ASSERT_TRUE(value.is_object());
        EXPECT_EQ(value.size(), 1u);
    }
}

TEST(PermissionManifests, AllowPermissionsOutsideTheDefaultSets)
{
    auto outside = [](std::string_view key) {
        auto const& manifest = manifests().at(std::string{key});
        std::set<std::string> ids;
        for (auto const& [id, entry] : manifest.permissions) {
            if (!id.starts_with("allow-"))
                continue;
            auto const& members = manifest.default_set->permissions;
            if (std::find(members.begin(), members.end(), id) == members.end())
                ids.insert(id);
        }
        return ids;
    };
    EXPECT_EQ(outside("core:window").size(), 51u);
    EXPECT_TRUE(outside("core:window").contains("allow-maximize"));
    EXPECT_TRUE(outside("core:window").contains("allow-set-focusable"));
    EXPECT_EQ(outside("deep-link"),
              (std::set<std::string>{"allow-is-registered", "allow-register", "allow-unregister"}));
    EXPECT_EQ(outside("dialog"), (std::set<std::string>{"allow-ask", "allow-confirm"}));
    EXPECT_EQ(outside("opener"), std::set<std::string>{"allow-open-path"});
    EXPECT_EQ(outside("os"), std::set<std::string>{"allow-hostname"});
    EXPECT_TRUE(outside("store").empty());
    EXPECT_TRUE(outside("updater").empty());
}

TEST(PermissionManifests, SameIdentifierMayStandInSeveralManifests)
{
    for (auto key : {"core:image", "core:menu", "core:tray"}) {
        EXPECT_TRUE(manifests().at(key).permissions.contains("allow-new")) << key;
    }
}

}  // namespace
