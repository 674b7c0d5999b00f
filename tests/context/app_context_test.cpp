// The built-in application context of the product build.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "context/build_app_context.hpp"
#include "context/build_constants.hpp"
#include "shell/acl/command_access_authority.hpp"
#include "shell/app/page_scripts.hpp"

namespace {

class BuiltInContext : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto built = build_app_context(make_empty_asset_table());
        ASSERT_TRUE(built) << built.error().text();
        s_context = std::make_unique<shell::AppContext>(std::move(*built));
    }
    static void TearDownTestSuite() { s_context.reset(); }
    static std::unique_ptr<shell::AppContext> s_context;
};
std::unique_ptr<shell::AppContext> BuiltInContext::s_context;

TEST_F(BuiltInContext, MainWindowRecord)
{
    auto const& windows = s_context->config.windows;
    ASSERT_EQ(windows.size(), 1u);
    auto const& w = windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_FALSE(w.create);
    EXPECT_EQ(w.url, "index.html");
    EXPECT_TRUE(w.center);
    EXPECT_EQ(w.width, 1280);
    EXPECT_EQ(w.height, 800);
    EXPECT_EQ(w.min_width, 640);
    EXPECT_EQ(w.min_height, 480);
    EXPECT_FALSE(w.max_width);
    EXPECT_EQ(w.title, "zorvel");
    EXPECT_TRUE(w.visible && w.focus && w.decorations && w.resizable && w.closable);
}

TEST_F(BuiltInContext, FrontendLocationIsTheChatOriginWithSlash)
{
    EXPECT_EQ(s_context->config.frontend_location.href(), std::string{build_constants::chat_origin} + "/");
    auto page = shell::resolve_window_page("index.html", s_context->config.frontend_location);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->href(), std::string{build_constants::chat_origin} + "/");
    ASSERT_TRUE(s_context->config.dev_server_location);
    EXPECT_EQ(s_context->config.dev_server_location->href(), "http://localhost:3003/");
}

// The service domain's labels in reverse order, then ".chat", worked out here label by label.
std::string expected_identifier(std::string_view domain)
{
    std::vector<std::string_view> labels;
    for (std::size_t start = 0;;) {
        std::size_t const dot = domain.find('.', start);
        labels.push_back(domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    std::string identifier;
    for (auto label = labels.rbegin(); label != labels.rend(); ++label)
        identifier += std::string{*label} + ".";
    return identifier + "chat";
}

TEST_F(BuiltInContext, IdentifierReversesTheServiceDomain)
{
    EXPECT_EQ(app_identifier("zorvel.app"), "app.zorvel.chat");
    EXPECT_EQ(app_identifier("a.b.c"), "c.b.a.chat");
    EXPECT_EQ(app_identifier("localhost"), "localhost.chat");
    EXPECT_EQ(expected_identifier("zorvel.app"), "app.zorvel.chat");
    EXPECT_EQ(s_context->config.identifier, expected_identifier(build_constants::service_domain));
    EXPECT_FALSE(s_context->config.identifier_as_app_id);
}

TEST_F(BuiltInContext, ContentSecurityPolicyHasFiveDirectives)
{
    auto const& csp = s_context->config.csp;
    std::string const origin{build_constants::chat_origin};
    ASSERT_EQ(csp.size(), 5u);
    EXPECT_EQ(csp.at("connect-src"),
              "ipc: http://ipc.localhost " + origin + " https://*." + std::string{build_constants::service_domain});
    EXPECT_EQ(csp.at("default-src"), "'self' " + origin + " customprotocol: asset:");
    EXPECT_EQ(csp.at("script-src"), "'self' " + origin);
    EXPECT_EQ(csp.at("style-src"), "'self' 'unsafe-inline' " + origin);
    EXPECT_EQ(csp.at("worker-src"), "'self' blob: data:");
}

TEST_F(BuiltInContext, PluginSettings)
{
    auto const& plugins = s_context->config.plugins;
    ASSERT_EQ(plugins.size(), 2u);
    EXPECT_EQ(plugins.at("deep-link").dump(), R"({"desktop":{"schemes":["zorvel"]}})");
    auto const& updater = plugins.at("updater");
    std::vector<std::string> keys;
    for (auto const& [key, value] : updater.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"endpoints", "pubkey", "requireSignedVersion", "windows"}));
    EXPECT_EQ(updater["endpoints"].dump(),
              "[\"https://" + std::string{build_constants::service_domain} + "/desktop/latest.json\"]");
    EXPECT_EQ(updater["pubkey"].get<std::string>().size(), 152u);
    EXPECT_EQ(updater["requireSignedVersion"], true);
    EXPECT_EQ(updater["windows"].dump(), R"({"installMode":"passive"})");
}

TEST_F(BuiltInContext, ProductInfo)
{
    auto const& p = s_context->product;
    EXPECT_EQ(p.name, "zorvel");
    EXPECT_EQ(p.version.major, 1u);
    EXPECT_EQ(p.version.minor, 3u);
    EXPECT_EQ(p.version.patch, 2u);
    EXPECT_TRUE(p.version.pre.empty());
    EXPECT_TRUE(p.version.build.empty());
    EXPECT_EQ(p.description, "zorvel Chat native app");
    EXPECT_EQ(p.package_name, "zorvel-chat");
    EXPECT_TRUE(p.authors.empty());
}

TEST_F(BuiltInContext, IconPageScriptsAndAssets)
{
    ASSERT_TRUE(s_context->default_window_icon);
    EXPECT_EQ(s_context->default_window_icon->width, 32);
    EXPECT_EQ(s_context->default_window_icon->height, 32);
    EXPECT_EQ(s_context->default_window_icon->rgba.size(), 4096u);
    EXPECT_FALSE(s_context->app_icon);
    using namespace shell::page_scripts;
    std::vector<std::string_view> expected{core, deep_link, dialog, opener, os, store, updater};
    EXPECT_EQ(s_context->page_scripts, expected);
    // Each plugin script adds its member only when the global page object exists.
    for (std::size_t i = 1; i < expected.size(); ++i)
        EXPECT_NE(expected[i].find("const z = window.zorvel;\n  if (!z) return;"), std::string_view::npos) << i;
    EXPECT_FALSE(s_context->assets->get("index.html"));
    EXPECT_TRUE(s_context->assets->list().empty());
    EXPECT_TRUE(s_context->assets->csp_hashes("index.html").empty());
    ASSERT_TRUE(s_context->authority);
}

}  // namespace
