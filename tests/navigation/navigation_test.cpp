// Host normalisation, the strict-subdomain test and the guard's decisions.
#include "navigation/navigation.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

using navigation::HostPattern;
using navigation::NavigationGuard;

template <typename Case>
std::string case_name(testing::TestParamInfo<Case> const& info)
{
    return std::string{info.param.name};
}

// --- normalize_host ---

struct NormalizeCase {
    std::string_view name;
    std::string_view input;
    std::string_view expected;
};

constexpr NormalizeCase kNormalizeCases[] = {
    {"already_normal", "chat.example.com", "chat.example.com"},
    {"capitals", "Chat.EXAMPLE.Com", "chat.example.com"},
    {"one_trailing_dot", "example.com.", "example.com"},
    {"two_trailing_dots_keep_one", "example.com..", "example.com."},
    {"capitals_and_trailing_dot", "EXAMPLE.COM.", "example.com"},
    {"single_dot_becomes_empty", ".", ""},
    {"empty", "", ""},
    {"leading_dot_kept", ".example.com", ".example.com"},
    {"blanks_not_trimmed", " Example.com ", " example.com "},
    {"non_ascii_not_folded", "\xC3\x89XAMPLE.com", "\xC3\x89xample.com"},
    {"only_letters_a_to_z_change", "A@Z[`{09-_*", "a@z[`{09-_*"},
    {"dot_then_blank_stays", "example.com. ", "example.com. "},
};

class NormalizeHost : public testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeHost, Normalises)
{
    EXPECT_EQ(navigation::normalize_host(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, NormalizeHost, testing::ValuesIn(kNormalizeCases), case_name<NormalizeCase>);

TEST(NormalizeHostBytes, KeepsNulAndHighBytes)
{
    std::string const input{"A\0\xFF.", 4};
    EXPECT_EQ(navigation::normalize_host(input), std::string("a\0\xFF", 3));
}

// --- is_strict_subdomain ---

struct SubdomainCase {
    std::string_view name;
    std::string_view host;
    std::string_view suffix;
    bool expected;
};

constexpr SubdomainCase kSubdomainCases[] = {
    {"one_label_in_front", "a.example.com", "example.com", true},
    {"two_labels_in_front", "a.b.example.com", "example.com", true},
    {"equal_texts", "example.com", "example.com", false},
    {"ends_with_suffix_without_dot", "badexample.com", "example.com", false},
    {"only_a_dot_in_front", ".example.com", "example.com", false},
    {"empty_label_in_front_of_dot", "..example.com", "example.com", true},
    {"one_byte_label", "x.example.com", "example.com", true},
    {"suffix_longer_than_host", "com", "example.com", false},
    {"different_suffix", "a.example.org", "example.com", false},
    {"case_sensitive", "a.Example.com", "example.com", false},
    {"empty_suffix_needs_trailing_dot", "a.", "", true},
    {"empty_suffix_without_dot", "ab", "", false},
    {"empty_host", "", "example.com", false},
    {"suffix_with_trailing_dot", "a.example.com.", "example.com.", true},
};

class StrictSubdomain : public testing::TestWithParam<SubdomainCase> {};

TEST_P(StrictSubdomain, Decides)
{
    EXPECT_EQ(navigation::is_strict_subdomain(GetParam().host, GetParam().suffix), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, StrictSubdomain, testing::ValuesIn(kSubdomainCases), case_name<SubdomainCase>);

// --- HostPattern ---

TEST(HostPatternMatch, ExactMatchesOnlyItsHost)
{
    HostPattern const p = HostPattern::exact("b.example.com");
    EXPECT_TRUE(p.matches("b.example.com"));
    EXPECT_FALSE(p.matches("a.b.example.com"));
    EXPECT_FALSE(p.matches("example.com"));
}

TEST(HostPatternMatch, WildcardMatchesStrictSubdomainsNotItself)
{
    HostPattern const p = HostPattern::wildcard("example.com");
    EXPECT_TRUE(p.matches("a.example.com"));
    EXPECT_TRUE(p.matches("a.b.example.com"));
    EXPECT_FALSE(p.matches("example.com"));
    EXPECT_FALSE(p.matches("aexample.com"));
}

// --- NavigationGuard::allows ---

enum class Allow { Exact_D, Wildcard_D, Exact_b_D, Wildcard_b_D, Exact_chat_D_and_Wildcard_b_D };

NavigationGuard guard_with(Allow which)
{
    std::string const d = "example.com";
    switch (which) {
    case Allow::Exact_D: return {d, {HostPattern::exact(d)}};
    case Allow::Wildcard_D: return {d, {HostPattern::wildcard(d)}};
    case Allow::Exact_b_D: return {d, {HostPattern::exact("b." + d)}};
    case Allow::Wildcard_b_D: return {d, {HostPattern::wildcard("b." + d)}};
    case Allow::Exact_chat_D_and_Wildcard_b_D:
        return {d, {HostPattern::exact("chat." + d), HostPattern::wildcard("b." + d)}};
    }
    return {};
}

struct AllowsCase {
    std::string_view name;
    Allow guard;
    std::string_view scheme;
    std::optional<std::string_view> host;
    bool allowed;
};

constexpr AllowsCase kAllowsCases[] = {
    // Schemes other than http(s) always proceed, even to the guarded domain.
    {"mailto", Allow::Exact_b_D, "mailto", std::nullopt, true},
    {"file", Allow::Exact_b_D, "file", std::nullopt, true},
    {"about", Allow::Exact_b_D, "about", std::nullopt, true},
    {"data", Allow::Exact_b_D, "data", std::nullopt, true},
    {"deep_link_scheme", Allow::Exact_b_D, "zorvel", "example.com", true},
    {"ftp_to_guarded_host", Allow::Exact_b_D, "ftp", "x.example.com", true},
    {"wss_to_guarded_host", Allow::Exact_b_D, "wss", "x.example.com", true},
    {"httpx_is_not_http", Allow::Exact_b_D, "httpx", "x.example.com", true},
    {"http_prefix_is_not_http", Allow::Exact_b_D, "htt", "x.example.com", true},
    {"empty_scheme", Allow::Exact_b_D, "", "x.example.com", true},
    // Scheme case is ignored.
    {"https_upper_refused", Allow::Exact_b_D, "HTTPS", "x.example.com", false},
    {"http_mixed_refused", Allow::Exact_b_D, "Http", "x.example.com", false},
    {"https_mixed_allowed", Allow::Exact_b_D, "hTtPs", "b.example.com", true},
    // Missing host.
    {"http_without_host", Allow::Exact_b_D, "http", std::nullopt, true},
    {"https_without_host", Allow::Exact_b_D, "https", std::nullopt, true},
    // Hosts outside the guarded domain.
    {"outside_host", Allow::Exact_b_D, "https", "other.org", true},
    {"ends_with_domain_without_dot", Allow::Exact_b_D, "https", "badexample.com", true},
    {"last_label_only", Allow::Exact_b_D, "https", "com", true},
    {"domain_with_trailing_label", Allow::Exact_b_D, "https", "example.com.evil.org", true},
    {"empty_host", Allow::Exact_b_D, "https", "", true},
    {"ip_address", Allow::Exact_b_D, "http", "127.0.0.1", true},
    // The guarded domain itself.
    {"domain_by_exact", Allow::Exact_D, "https", "example.com", true},
    {"domain_refused_by_wildcard_of_itself", Allow::Wildcard_D, "https", "example.com", false},
    {"domain_refused_by_other_exact", Allow::Exact_b_D, "https", "example.com", false},
    {"exact_domain_refuses_subdomain", Allow::Exact_D, "https", "a.example.com", false},
    // Subdomains.
    {"wildcard_domain_allows_subdomain", Allow::Wildcard_D, "https", "a.example.com", true},
    {"deep_by_wildcard_domain", Allow::Wildcard_D, "https", "a.b.example.com", true},
    {"deep_by_wildcard_b", Allow::Wildcard_b_D, "https", "a.b.example.com", true},
    {"deep_refused_by_exact_b", Allow::Exact_b_D, "https", "a.b.example.com", false},
    {"exact_b_allows_b", Allow::Exact_b_D, "https", "b.example.com", true},
    {"wildcard_b_refuses_b", Allow::Wildcard_b_D, "https", "b.example.com", false},
    {"wildcard_b_refuses_sibling", Allow::Wildcard_b_D, "https", "c.example.com", false},
    {"lone_leading_dot_is_outside", Allow::Exact_b_D, "https", ".example.com", true},
    {"empty_label_inside_domain", Allow::Exact_b_D, "https", "..example.com", false},
    {"empty_label_by_wildcard", Allow::Wildcard_D, "https", "..example.com", true},
    // Hosts are normalised before the comparison.
    {"host_in_capitals", Allow::Exact_b_D, "https", "B.EXAMPLE.COM", true},
    {"host_with_trailing_dot", Allow::Exact_b_D, "https", "b.example.com.", true},
    {"capital_refused_host_still_inside", Allow::Exact_b_D, "https", "X.Example.Com.", false},
    {"two_trailing_dots_fall_outside", Allow::Exact_b_D, "https", "x.example.com..", true},
    {"domain_with_trailing_dot_by_exact", Allow::Exact_D, "http", "Example.Com.", true},
    // Patterns are tried in order; any match allows.
    {"first_pattern_matches", Allow::Exact_chat_D_and_Wildcard_b_D, "https", "chat.example.com", true},
    {"second_pattern_matches", Allow::Exact_chat_D_and_Wildcard_b_D, "https", "x.b.example.com", true},
    {"no_pattern_matches", Allow::Exact_chat_D_and_Wildcard_b_D, "https", "mail.example.com", false},
};

class GuardAllows : public testing::TestWithParam<AllowsCase> {};

TEST_P(GuardAllows, Decides)
{
    NavigationGuard const guard = guard_with(GetParam().guard);
    EXPECT_EQ(guard.allows(GetParam().scheme, GetParam().host), GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(Table, GuardAllows, testing::ValuesIn(kAllowsCases), case_name<AllowsCase>);

// A domain that kept a second trailing dot ("example.com.") holds no ordinary host: normalising the
// host strips its one dot, so nothing ends in "example.com." any more.
TEST(GuardAllowsOddDomain, DomainWithTrailingDotHoldsNoOrdinaryHost)
{
    NavigationGuard const guard{"example.com.", {HostPattern::exact("example.com.")}};
    EXPECT_TRUE(guard.allows("https", "example.com"));
    EXPECT_TRUE(guard.allows("https", "a.example.com"));
    EXPECT_TRUE(guard.allows("https", "a.example.com."));
    // Only a host with two trailing dots still falls inside it, and the exact pattern allows it.
    EXPECT_TRUE(guard.allows("https", "example.com.."));
    EXPECT_FALSE(guard.allows("https", "a.example.com.."));
}

}  // namespace
