#include "shell/acl/command_access_authority.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace shell::acl;

GlobPattern glob(std::string_view text)
{
    auto pattern = GlobPattern::compile(text);
    EXPECT_TRUE(pattern) << text;
    return std::move(*pattern);
}

std::vector<GlobPattern> globs(std::initializer_list<std::string_view> texts)
{
    std::vector<GlobPattern> out;
    for (auto text : texts)
        out.push_back(glob(text));
    return out;
}

AccessEntry local_entry(std::initializer_list<std::string_view> windows,
                        std::initializer_list<std::string_view> webviews = {})
{
    return AccessEntry{.origin = LocalOrigin{}, .window_patterns = globs(windows), .webview_patterns = globs(webviews)};
}

AccessEntry remote_entry(std::string_view pattern_text, std::initializer_list<std::string_view> windows)
{
    auto pattern = UrlPattern::compile(pattern_text, UrlPattern::Defaults::AnyPathSearchHash);
    EXPECT_TRUE(pattern) << pattern_text;
    return AccessEntry{.origin = RemoteOrigin{.pattern_text = std::string{pattern_text},
                                              .pattern = std::make_shared<UrlPattern const>(std::move(*pattern))},
                       .window_patterns = globs(windows)};
}

shell::ParsedUrl url(std::string_view text)
{
    auto parsed = shell::ParsedUrl::parse(text);
    EXPECT_TRUE(parsed) << text;
    return std::move(*parsed);
}

// A small list that exercises every rule: a local-only plugin command, a command also granted to
// one remote origin, a webview-only grant, a denial, and one own command.
CommandAccessList fixture_list(bool checks_own_commands = true)
{
    CommandAccessList list;
    list.allowed["plugin:os|arch"].push_back(local_entry({"main"}));
    list.allowed["plugin:store|get"].push_back(local_entry({"main", "quick"}));
    list.allowed["plugin:store|get"].push_back(remote_entry("https://partner.example.org", {"main"}));
    list.allowed["plugin:tray|new"].push_back(local_entry({}, {"tray-*"}));
    list.allowed["plugin:event|emit"].push_back(local_entry({"*"}));
    list.allowed["plugin:event|emit"].push_back(remote_entry("https://partner.example.org", {"*"}));
    list.denied["plugin:event|emit"].push_back(remote_entry("https://partner.example.org", {"other"}));
    list.allowed["capture_window"].push_back(local_entry({"main"}));
    list.checks_own_commands = checks_own_commands;
    return list;
}

CommandAccessAuthority make_authority(CommandAccessList list)
{
    return CommandAccessAuthority{ManifestSet{}, std::move(list), url("https://chat.example.com/"), "zorvel-app"};
}

struct ClassifyCase {
    std::string_view name;
    std::string_view page;
    bool local;
};

constexpr ClassifyCase kClassifyCases[] = {
    {"frontend_root", "https://chat.example.com/", true},
    {"frontend_any_path_query_fragment", "https://chat.example.com/c/42?tab=1#msg", true},
    {"frontend_explicit_default_port", "https://chat.example.com:443/x", true},
    {"frontend_with_user_info", "https://u:p@chat.example.com/", true},
    {"custom_protocol", "zorvel-app://localhost/index.html", true},
    {"same_host_over_http", "http://chat.example.com/", false},
    {"same_host_other_port", "https://chat.example.com:8443/", false},
    {"other_host", "https://example.com/", false},
    {"subdomain_of_frontend", "https://a.chat.example.com/", false},
    {"about_blank", "about:blank", false},
};

class ClassifyPage : public testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyPage, LocalOrRemote)
{
    auto const authority = make_authority(fixture_list());
    auto const page = url(GetParam().page);
    auto const origin = authority.classify(page);
    EXPECT_EQ(std::holds_alternative<LocalCaller>(origin), GetParam().local);
    if (auto const* remote = std::get_if<RemoteCaller>(&origin)) {
        EXPECT_EQ(remote->url.href(), page.href());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ClassifyPage, testing::ValuesIn(kClassifyCases),
                         [](auto const& info) { return std::string(info.param.name); });

struct DecisionCase {
    std::string_view name;
    std::string_view key;
    std::string_view window;
    std::string_view webview;
    std::string_view page;
    // How many entries are returned; 0 means refused.
    std::size_t entries;
};

constexpr DecisionCase kDecisionCases[] = {
    {"local_in_granted_window", "plugin:os|arch", "main", "main", "https://chat.example.com/", 1},
    {"local_in_other_window", "plugin:os|arch", "settings", "main", "https://chat.example.com/", 0},
    {"window_label_case_sensitive", "plugin:os|arch", "Main", "main", "https://chat.example.com/", 0},
    {"webview_label_plays_no_part_without_webview_patterns", "plugin:os|arch", "other", "main",
     "https://chat.example.com/", 0},
    {"remote_page_refused_for_local_grant", "plugin:os|arch", "main", "main", "https://partner.example.org/", 0},
    {"key_absent", "plugin:os|hostname", "main", "main", "https://chat.example.com/", 0},
    {"key_other_case", "plugin:os|Arch", "main", "main", "https://chat.example.com/", 0},
    {"key_trailing_blank", "plugin:os|arch ", "main", "main", "https://chat.example.com/", 0},
    {"key_prefix_only", "plugin:os|", "main", "main", "https://chat.example.com/", 0},
    {"local_selects_local_entry_only", "plugin:store|get", "quick", "w", "https://chat.example.com/", 1},
    {"remote_selects_remote_entry_only", "plugin:store|get", "main", "w", "https://partner.example.org/x?y", 1},
    {"remote_entry_window_must_match", "plugin:store|get", "quick", "w", "https://partner.example.org/", 0},
    {"remote_other_origin", "plugin:store|get", "main", "w", "https://evil.example.org/", 0},
    {"remote_over_http", "plugin:store|get", "main", "w", "http://partner.example.org/", 0},
    {"webview_pattern_matches", "plugin:tray|new", "any", "tray-1", "https://chat.example.com/", 1},
    {"webview_pattern_no_match", "plugin:tray|new", "any", "main", "https://chat.example.com/", 0},
    {"denied_for_remote_whatever_window", "plugin:event|emit", "main", "w", "https://partner.example.org/", 0},
    {"denial_leaves_local_alone", "plugin:event|emit", "main", "w", "https://chat.example.com/", 1},
    {"own_command_checked_local", "capture_window", "main", "w", "https://chat.example.com/", 1},
    {"own_command_checked_other_window", "capture_window", "quick", "w", "https://chat.example.com/", 0},
    {"own_command_from_custom_protocol", "capture_window", "main", "w", "zorvel-app://localhost/", 1},
};

class Decide : public testing::TestWithParam<DecisionCase> {};

TEST_P(Decide, ByTheList)
{
    auto const& c = GetParam();
    auto const authority = make_authority(fixture_list());
    auto const result = authority.resolve(c.key, c.window, c.webview, authority.classify(url(c.page)));
    if (c.entries == 0) {
        EXPECT_FALSE(result);
    } else {
        ASSERT_TRUE(result);
        EXPECT_EQ(result->size(), c.entries);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Decide, testing::ValuesIn(kDecisionCases),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(CommandAccessAuthority, ReturnsTheMatchingEntriesInOrderSharingTheCompiledPattern)
{
    CommandAccessList list;
    list.allowed["plugin:store|get"] = {local_entry({"main"}), remote_entry("https://a.example", {"main"}),
                                        local_entry({"m*"})};
    auto const shared = std::get<RemoteOrigin>(list.allowed["plugin:store|get"][1].origin).pattern;
    auto const authority = make_authority(std::move(list));

    auto const local = authority.resolve("plugin:store|get", "main", "w", LocalCaller{});
    ASSERT_TRUE(local);
    ASSERT_EQ(local->size(), 2u);
    EXPECT_EQ((*local)[0].window_patterns[0].text(), "main");
    EXPECT_EQ((*local)[1].window_patterns[0].text(), "m*");

    auto const remote = authority.resolve("plugin:store|get", "main", "w", RemoteCaller{url("https://a.example/")});
    ASSERT_TRUE(remote);
    ASSERT_EQ(remote->size(), 1u);
    auto const& origin = std::get<RemoteOrigin>((*remote)[0].origin);
    EXPECT_EQ(origin.pattern_text, "https://a.example");
    EXPECT_EQ(origin.pattern.get(), shared.get());
}

TEST(CommandAccessAuthority, ARemoteEntryWithoutAPatternMatchesNothing)
{
    CommandAccessList list;
    list.allowed["plugin:os|arch"].push_back(
        AccessEntry{.origin = RemoteOrigin{.pattern_text = "https://a.example"}, .window_patterns = globs({"*"})});
    auto const authority = make_authority(std::move(list));
    EXPECT_FALSE(authority.resolve("plugin:os|arch", "main", "w", RemoteCaller{url("https://a.example/")}));
}

TEST(CommandAccessAuthority, OwnCommandsFromLocalPagesBypassTheListOnlyWhenNotChecked)
{
    auto const unchecked = make_authority(fixture_list(false));
    // Not governed by the list: an empty list of entries, not a refusal.
    auto const own = unchecked.resolve("launch_at_login", "anywhere", "w", LocalCaller{});
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->empty());
    // Plugin commands and remote callers are still checked.
    EXPECT_FALSE(unchecked.resolve("plugin:os|hostname", "main", "w", LocalCaller{}));
    EXPECT_FALSE(unchecked.resolve("launch_at_login", "main", "w", RemoteCaller{url("https://partner.example.org/")}));

    auto const checked = make_authority(fixture_list(true));
    EXPECT_FALSE(checked.resolve("launch_at_login", "main", "w", LocalCaller{}));
}

TEST(CommandAccessAuthority, RefusalTextNamesTheKeyAsSent)
{
    EXPECT_EQ(CommandAccessAuthority::refusal_text("plugin:os|Arch "), "Command plugin:os|Arch  not allowed by ACL");
    EXPECT_EQ(CommandAccessAuthority::refusal_text("capture_window"), "Command capture_window not allowed by ACL");
}

TEST(CommandAccessAuthority, KeepsTheManifestsItWasGiven)
{
    ManifestSet manifests;
    manifests["opener"].default_set = PermissionGroup{.identifier = "default", .description = "", .permissions = {}};
    CommandAccessAuthority const authority{manifests, CommandAccessList{}, url("https://chat.example.com/"),
                                           "zorvel-app"};
    ASSERT_EQ(authority.manifests().size(), 1u);
    EXPECT_TRUE(authority.manifests().at("opener").default_set);
}

CommandAccessList opener_list(std::vector<std::string_view> allow, std::vector<std::string_view> deny)
{
    CommandAccessList list;
    auto& scope = list.global_scopes["opener"];
    for (auto text : allow)
        scope.allow.push_back(AclValue{{"url", std::string{text}}});
    for (auto text : deny)
        scope.deny.push_back(AclValue{{"url", std::string{text}}});
    return list;
}

struct OpenerCase {
    std::string_view name;
    std::string_view url;
    bool allowed;
};

constexpr OpenerCase kOpenerCases[] = {
    {"https", "https://example.com/a/b?c#d", true},
    {"http", "http://example.com/", true},
    {"mailto", "mailto:someone@example.com", true},
    {"denied_host", "https://blocked.example/x", false},
    {"file", "file:///etc/passwd", false},
    {"javascript", "javascript:alert(1)", false},
    {"scheme_must_match_from_start", "xhttps://example.com/", false},
    {"empty", "", false},
};

class OpenerScope : public testing::TestWithParam<OpenerCase> {};

TEST_P(OpenerScope, AllowMinusDeny)
{
    auto const authority =
        make_authority(opener_list({"mailto:*", "http://*", "https://*"}, {"https://blocked.example/*"}));
    EXPECT_EQ(authority.opener_url_allowed(GetParam().url), GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(Table, OpenerScope, testing::ValuesIn(kOpenerCases),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(CommandAccessAuthority, OpenerWithoutScopeAllowsNothing)
{
    EXPECT_FALSE(make_authority(CommandAccessList{}).opener_url_allowed("https://example.com/"));
}

TEST(CommandAccessAuthority, OpenerIgnoresValuesWithoutAUrlText)
{
    CommandAccessList list;
    auto& scope = list.global_scopes["opener"];
    scope.allow.push_back(AclValue{{"path", "*"}});
    scope.allow.push_back(AclValue{{"url", 5}});
    scope.allow.push_back(AclValue("https://*"));
    EXPECT_FALSE(make_authority(std::move(list)).opener_url_allowed("https://example.com/"));
}

TEST(CommandAccessAuthority, AnInvalidDeniedUrlPatternRefusesEveryUrl)
{
    auto const authority = make_authority(opener_list({"https://*"}, {"https://[unterminated"}));
    EXPECT_FALSE(authority.opener_url_allowed("https://example.com/"));
}

}  // namespace
