// URL redaction for error texts: no query, fragment or user information gets through, whatever the
// URL holds.
#include "shell/net/redact.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

struct RedactCase {
    std::string_view name;
    std::string_view input;
    std::string_view expected;
};

constexpr RedactCase kUrlCases[] = {
    {"plain", "https://h.example/a/b", "https://h.example/a/b"},
    {"query", "https://h.example/a?sig=1", "https://h.example/a"},
    {"fragment", "https://h.example/a#frag", "https://h.example/a"},
    {"user_and_password", "https://u:p@h.example:8443/a?x", "https://h.example:8443/a"},
    {"at_in_password", "https://u:p@x@h.example/a", "https://h.example/a"},
    {"at_in_path_kept", "https://h.example/a@b", "https://h.example/a@b"},
    {"query_without_path", "https://u@h.example?sig=1", "https://h.example"},
    {"not_absolute", "/api/files/x?sig=1", "/api/files/x"},
    {"apostrophe_in_path", "https://u:pw@h.example/it's?sig=SECRET#frag", "https://h.example/it's"},
    {"apostrophe_in_user", "https://user's:pw@h.example/p?sig=SECRET", "https://h.example/p"},
    {"quotes_and_brackets_in_user", "https://\"u<'>\":p\"w@h.example/p", "https://h.example/p"},
    {"blank_in_user", "https://us er:p w@h.example/p", "https://h.example/p"},
    {"line_feed_in_user", "https://u\n:p\r\n@h.example/p", "https://h.example/p"},
    {"question_mark_in_password", "https://u:p?w@h.example/p", "https://"},
    {"hash_in_password", "https://u:p#w@h.example/p", "https://"},
    {"backslash_ends_authority", "https://u:p@h.example\\p?q", "https://h.example\\p"},
    {"blank_in_query", "https://h.example/p?sig=SE CRET", "https://h.example/p"},
    {"blank_in_path_then_query", "https://h.example/a b?sig=SECRET", "https://h.example/a b"},
    {"url_in_query", "https://h.example/p?next=https://u:pw@x.example/", "https://h.example/p"},
    {"empty_query_and_fragment", "https://h.example/p?#", "https://h.example/p"},
    {"upper_case_scheme", "HTTPS://U:P@H.EXAMPLE/P?S", "HTTPS://H.EXAMPLE/P"},
    {"no_host", "https://?sig=1", "https://"},
    {"special_scheme_without_slashes", "https:u:p@h.example/p?q", "https:h.example/p"},
    {"backslashes_after_scheme", "HTTPS:\\\\u:p@h.example/p#f", "HTTPS:\\\\h.example/p"},
    {"many_slashes_after_scheme", "wss:////u:p@h.example/p", "wss:////h.example/p"},
    {"other_scheme", "git+ssh://u:p@h.example/r.git", "git+ssh://h.example/r.git"},
    {"not_absolute_fragment", "p#secret", "p"},
};

class RedactUrl : public testing::TestWithParam<RedactCase> {};

TEST_P(RedactUrl, Strips)
{
    EXPECT_EQ(shell::http::redact_url(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, RedactUrl, testing::ValuesIn(kUrlCases),
                         [](auto const& info) { return std::string{info.param.name}; });

constexpr RedactCase kProseCases[] = {
    {"nothing_to_see", "nothing to see", "nothing to see"},
    {"two_urls_without_secrets", "from https://a.example/x to 'http://b.example/y': no",
     "from https://a.example/x to 'http://b.example/y': no"},
    // What follows a query could still belong to it: it goes too.
    {"query_ends_the_text", "Failed for https://u:p@h/a?sig=1 and 'http://h2/b?c#d': no", "Failed for https://h/a"},
    {"quoted_url_with_apostrophes", "bad 'https://u:pw@h.example/it's?sig=SECRET#frag' here",
     "bad 'https://h.example/it's"},
    {"user_with_apostrophe", "at https://user's:pw@h.example/p?sig=SECRET", "at https://h.example/p"},
    {"second_url_in_path", "see https://h.example/a/https://u:pw@x.example/b",
     "see https://h.example/a/https://x.example/b"},
    {"url_after_prose_with_at", "mail me@home: https://u:pw@h.example/p", "mail me@home: https://h.example/p"},
    {"authority_only_followed_by_prose", "https://h.example failed", "https://h.example failed"},
    {"user_info_across_prose", "https://h.example failed for u:pw@h2.example", "https://h2.example"},
    {"scheme_without_letters", "://u:pw@h/p?q", "://h/p"},
    {"line_feed_in_query", "https://h/p?a\nsig=SECRET\nnext line", "https://h/p"},
    {"prose_with_colons_kept", "error: host h:443 said: no (code 7)", "error: host h:443 said: no (code 7)"},
    {"port_kept", "at https://h.example:8443/p ok", "at https://h.example:8443/p ok"},
    {"url_without_slashes_in_prose", "see http:u:pw@h.example/x now", "see http:h.example/x now"},
    // A scheme-like word inside the user information starts no URL of its own.
    {"special_scheme_in_user_info", "at h://user:ws:pw@h.example/p", "at h://h.example/p"},
    {"special_scheme_after_user_name", "at https://user:WSS:pw@h.example/p", "at https://h.example/p"},
};

class RedactUrlsIn : public testing::TestWithParam<RedactCase> {};

TEST_P(RedactUrlsIn, StripsEveryUrlInProse)
{
    EXPECT_EQ(shell::http::redact_urls_in(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, RedactUrlsIn, testing::ValuesIn(kProseCases),
                         [](auto const& info) { return std::string{info.param.name}; });

// Every printable ASCII character and a few others, in each part of a URL: the secrets never show.
TEST(RedactUrlsIn, NoCharacterLetsASecretThrough)
{
    std::string characters;
    for (int c = 1; c < 0x80; ++c)
        characters += static_cast<char>(c);
    characters += "\xC3\xA9\xE2\x80\xAE";
    for (char const c : characters) {
        std::string const odd(1, c);
        // A slash or backslash ends the authority in every reading: what follows is path, not user.
        bool const ends_authority = c == '/' || c == '\\';
        std::string const user = ends_authority ? "USER-NAME" : "USER" + odd + "NAME";
        std::string const password = ends_authority ? "PASS-WORD" : "PASS" + odd + "WORD";
        for (std::string const& url : {
                 "https://" + user + ":" + password + "@h.example/p?QUERY" + odd + "PART#FRAG" + odd + "MENT",
                 "https:" + user + ":" + password + "@h.example/p" + odd + "q?QUERY" + odd + "PART",
                 "https://h.example" + odd + "x/p#FRAG" + odd + "MENT",
             }) {
            for (std::string const& text : {url, "error (" + url + ")", "'" + url + "' failed: " + odd + " code"}) {
                std::string const out = shell::http::redact_urls_in(text);
                for (std::string_view secret : {"USER", "NAME", "PASS", "WORD", "QUERY", "PART", "FRAG", "MENT"})
                    EXPECT_EQ(out.find(secret), std::string::npos)
                        << "character " << int(static_cast<unsigned char>(c)) << " in " << text << " -> " << out;
            }
        }
    }
}

}  // namespace
