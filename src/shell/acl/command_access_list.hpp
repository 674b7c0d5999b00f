// The resolved command-access list: which commands pages may call, from which kind of page and
// in which windows, with the scope values that go with them.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/acl/glob_pattern.hpp"
#include "shell/acl/permission_manifest.hpp"
#include "shell/acl/url_pattern.hpp"

namespace shell::acl {

// The grant holds for local pages (the frontend's own origin and the custom protocol).
struct LocalOrigin {};

// The grant holds for remote pages whose URL the pattern matches. The compiled pattern is shared,
// so copies of an entry never compile it again.
struct RemoteOrigin {
    std::string pattern_text;
    std::shared_ptr<UrlPattern const> pattern;
};

using EntryOrigin = std::variant<LocalOrigin, RemoteOrigin>;

struct AccessEntry {
    EntryOrigin origin;
    std::vector<GlobPattern> window_patterns;
    std::vector<GlobPattern> webview_patterns;
    // A key of CommandAccessList::command_scopes.
    std::optional<std::uint64_t> scope_id;
};

struct ScopeLists {
    std::vector<AclValue> allow;
    std::vector<AclValue> deny;
};

struct CommandAccessList {
    // Command key ("plugin:os|arch", or a bare name for the application's own commands) -> its
    // non-empty list of grants. Looked up by the exact key.
    std::map<std::string, std::vector<AccessEntry>> allowed;
    // Same shape; a matching entry here refuses the call whatever `allowed` says.
    std::map<std::string, std::vector<AccessEntry>> denied;
    std::map<std::uint64_t, ScopeLists> command_scopes;
    // Plugin name -> scope values that hold for every command of that plugin.
    std::map<std::string, ScopeLists> global_scopes;
    // When true, the application's own commands called from local pages are checked like plugin
    // commands.
    bool checks_own_commands{false};
};

}  // namespace shell::acl
