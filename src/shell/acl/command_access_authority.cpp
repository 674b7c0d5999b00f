#include "shell/acl/command_access_authority.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace shell::acl {

namespace {

bool origin_matches(EntryOrigin const& origin, CallerOrigin const& caller)
{
    if (std::holds_alternative<LocalOrigin>(origin)) {
        return std::holds_alternative<LocalCaller>(caller);
    }
    auto const* remote_caller = std::get_if<RemoteCaller>(&caller);
    auto const& remote = std::get<RemoteOrigin>(origin);
    // A pattern that is missing cannot be tested and so matches nothing.
    return remote_caller != nullptr && remote.pattern != nullptr && remote.pattern->matches(remote_caller->url);
}

bool any_matches(std::vector<GlobPattern> const& patterns, std::string_view label)
{
    return std::ranges::any_of(patterns, [&](GlobPattern const& p) { return p.matches(label); });
}

std::optional<std::string> url_value(AclValue const& value)
{
    if (!value.is_object())
        return std::nullopt;
    auto const found = value.find("url");
    if (found == value.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

CommandAccessAuthority::CommandAccessAuthority(ManifestSet manifests, CommandAccessList list,
                                               ParsedUrl frontend_location, std::string custom_protocol_scheme)
    : m_manifests{std::move(manifests)}, m_list{std::move(list)}, m_frontend_location{std::move(frontend_location)},
      m_custom_protocol_scheme{std::move(custom_protocol_scheme)}
{
    auto const opener = m_list.global_scopes.find("opener");
    if (opener == m_list.global_scopes.end())
        return;
    for (auto const& value : opener->second.allow) {
        auto const url = url_value(value);
        if (!url)
            continue;
        if (auto glob = GlobPattern::compile(*url))
            m_opener_allow.push_back(std::move(*glob));
    }
    for (auto const& value : opener->second.deny) {
        auto const url = url_value(value);
        if (!url)
            continue;
        if (auto glob = GlobPattern::compile(*url)) {
            m_opener_deny.push_back(std::move(*glob));
        } else {
            m_opener_deny_all = true;
        }
    }
}

CallerOrigin CommandAccessAuthority::classify(ParsedUrl const& page) const
{
    if (page.scheme() == m_custom_protocol_scheme) {
        return LocalCaller{};
    }
    if (page.scheme() == m_frontend_location.scheme() && page.host() == m_frontend_location.host() &&
        page.port() == m_frontend_location.port()) {
        return LocalCaller{};
    }
    return RemoteCaller{page};
}

std::optional<std::vector<AccessEntry>> CommandAccessAuthority::resolve(std::string_view key,
                                                                        std::string_view window_label,
                                                                        std::string_view webview_label,
                                                                        CallerOrigin const& caller) const
{
    bool const own_command = !key.starts_with("plugin:");
    if (own_command && std::holds_alternative<LocalCaller>(caller) && !m_list.checks_own_commands) {
        return std::vector<AccessEntry>{};
    }

    std::string const key_text{key};
    if (auto const denied = m_list.denied.find(key_text); denied != m_list.denied.end()) {
        bool const refused = std::ranges::any_of(
            denied->second, [&](AccessEntry const& entry) { return origin_matches(entry.origin, caller); });
        if (refused)
            return std::nullopt;
    }

    auto const allowed = m_list.allowed.find(key_text);
    if (allowed == m_list.allowed.end())
        return std::nullopt;
    std::vector<AccessEntry> selected;
    for (auto const& entry : allowed->second) {
        if (!origin_matches(entry.origin, caller))
            continue;
        if (any_matches(entry.webview_patterns, webview_label) || any_matches(entry.window_patterns, window_label)) {
            selected.push_back(entry);
        }
    }
    if (selected.empty())
        return std::nullopt;
    return selected;
}

std::string CommandAccessAuthority::refusal_text(std::string_view key)
{
    return fmt::format("Command {} not allowed by ACL", key);
}

bool CommandAccessAuthority::opener_url_allowed(std::string_view url) const
{
    if (m_opener_deny_all || any_matches(m_opener_deny, url))
        return false;
    return any_matches(m_opener_allow, url);
}

}  // namespace shell::acl
