// The navigation guard: which http(s) hosts of one domain a window may show itself, and the host
// text rules it shares with its configuration reader.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace navigation {

// Removes one trailing "." (a second one stays) and lower-cases the ASCII letters A-Z. Every other
// byte is kept: no Unicode case folding, no trimming.
std::string normalize_host(std::string_view host);

// True when `host` ends with "." + `suffix` and has at least one byte in front of that dot. Equal
// texts are not strict subdomains. Byte comparison only.
bool is_strict_subdomain(std::string_view host, std::string_view suffix);

// One allow entry of the guard, in normalised form.
struct HostPattern {
    enum class Kind {
        Exact,     // matches the host equal to `text` only
        Wildcard,  // matches every strict subdomain of `text`, not `text` itself
    };

    Kind kind{Kind::Exact};
    std::string text;

    static HostPattern exact(std::string host) { return {Kind::Exact, std::move(host)}; }
    static HostPattern wildcard(std::string suffix) { return {Kind::Wildcard, std::move(suffix)}; }

    // `host` must already be normalised.
    bool matches(std::string_view host) const;

    friend bool operator==(HostPattern const&, HostPattern const&) = default;
};

// Keeps a window from showing hosts of `guarded_domain` that `allow` does not name. Read-only once
// built.
struct NavigationGuard {
    std::string guarded_domain;
    std::vector<HostPattern> allow;

    // True when a navigation to `scheme`://`host` may proceed in the window: every scheme other
    // than http(s), a missing host and every host outside the guarded domain proceed; hosts inside
    // it proceed only when an allow pattern matches.
    bool allows(std::string_view scheme, std::optional<std::string_view> host) const;

    friend bool operator==(NavigationGuard const&, NavigationGuard const&) = default;
};

}  // namespace navigation
