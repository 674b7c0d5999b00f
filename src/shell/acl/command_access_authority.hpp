// The shell's command-access authority: decides, for each command call of a page, whether the
// command-access list permits it.
//
// Built once before the event loop and read-only afterwards. It is meant to be used from the main
// thread only (the thread that runs the command bridge), so it takes no lock.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/acl/command_access_list.hpp"
#include "shell/acl/glob_pattern.hpp"
#include "shell/acl/permission_manifest.hpp"
#include "shell/url/url.hpp"

namespace shell::acl {

// Where a calling page comes from.
struct LocalCaller {};
struct RemoteCaller {
    ParsedUrl url;
};
using CallerOrigin = std::variant<LocalCaller, RemoteCaller>;

class CommandAccessAuthority {
public:
    // Takes both; the manifests are kept for the life of the authority but decide nothing.
    CommandAccessAuthority(ManifestSet manifests, CommandAccessList list, ParsedUrl frontend_location,
                           std::string custom_protocol_scheme);

    // Local when the page has the custom protocol's scheme, or the same scheme, host and port as
    // the frontend location; otherwise remote, identified by its full URL.
    CallerOrigin classify(ParsedUrl const& page) const;

    // The entries that permit a call of `key` (exactly as the page sent it), or nothing when the
    // call is refused. An empty list means the list does not govern the call: a local call of
    // one of the application's own commands while checks_own_commands is false.
    std::optional<std::vector<AccessEntry>> resolve(std::string_view key, std::string_view window_label,
                                                    std::string_view webview_label, CallerOrigin const& caller) const;

    // The error a page gets for a refused call.
    static std::string refusal_text(std::string_view key);

    // Whether the opener's global scope lets a page have `url` opened: some allowed "url" glob
    // matches the whole text and no denied one does.
    bool opener_url_allowed(std::string_view url) const;

    ManifestSet const& manifests() const { return m_manifests; }
    CommandAccessList const& list() const { return m_list; }

private:
    ManifestSet m_manifests;
    CommandAccessList m_list;
    ParsedUrl m_frontend_location;
    std::string m_custom_protocol_scheme;
    // The opener's "url" globs, compiled once. A denied value that is no valid glob refuses every URL.
    std::vector<GlobPattern> m_opener_allow;
    std::vector<GlobPattern> m_opener_deny;
    bool m_opener_deny_all{false};
};

}  // namespace shell::acl
