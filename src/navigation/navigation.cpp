// Host normalisation, the strict-subdomain test and the guard's decision.
#include "navigation/navigation.hpp"

namespace navigation {

namespace {

char ascii_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    }
    return true;
}

}  // namespace

std::string normalize_host(std::string_view host)
{
    if (host.ends_with('.'))
        host.remove_suffix(1);
    std::string out{host};
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

bool is_strict_subdomain(std::string_view host, std::string_view suffix)
{
    // At least one byte of label plus the dot in front of the suffix. The file-link test takes a bare
    // "." + suffix as well; the two rules differ on purpose, so do not merge them.
    if (host.size() < suffix.size() + 2 || !host.ends_with(suffix))
        return false;
    return host[host.size() - suffix.size() - 1] == '.';
}

bool HostPattern::matches(std::string_view host) const
{
    switch (kind) {
    case Kind::Exact: return host == text;
    case Kind::Wildcard: return is_strict_subdomain(host, text);
    }
    return false;
}

bool NavigationGuard::allows(std::string_view scheme, std::optional<std::string_view> host) const
{
    if (!equals_ascii_case_insensitive(scheme, "http") && !equals_ascii_case_insensitive(scheme, "https"))
        return true;
    if (!host)
        return true;
    std::string const h = normalize_host(*host);
    // Hosts outside the guarded domain are never held back.
    if (h != guarded_domain && !is_strict_subdomain(h, guarded_domain))
        return true;
    for (HostPattern const& pattern : allow) {
        if (pattern.matches(h))
            return true;
    }
    return false;
}

}  // namespace navigation
