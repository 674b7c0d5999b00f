// URL redaction for error texts.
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
};

class RedactUrl : public testing::TestWithParam<RedactCase> {};

TEST_P(RedactUrl, Strips)
{
    EXPECT_EQ(shell::http::redact_url(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, RedactUrl, testing::ValuesIn(kUrlCases),
                         [](auto const& info) { return std::string{info.param.name}; });

TEST(RedactUrlsIn, StripsEveryUrlInProse)
{
    EXPECT_EQ(shell::http::redact_urls_in("Failed for https://u:p@h/a?sig=1 and 'http://h2/b?c#d': no"),
              "Failed for https://h/a and 'http://h2/b': no");
    EXPECT_EQ(shell::http::redact_urls_in("nothing to see"), "nothing to see");
}

}  // namespace
