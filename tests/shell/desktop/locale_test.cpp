#include "shell/desktop/locale.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/scoped_env.hpp"

namespace {

struct Case {
    std::string_view name;
    std::optional<std::string_view> lc_all, lc_messages, lang;
    std::optional<std::string_view> expected;
};

constexpr std::nullopt_t kUnset = std::nullopt;

Case const kCases[] = {
    {"nothing_set", kUnset, kUnset, kUnset, kUnset},
    {"lang_only", kUnset, kUnset, "de_DE.UTF-8", "de-DE"},
    {"modifier_removed", kUnset, kUnset, "sr_RS@latin", "sr-RS"},
    {"code_set_and_modifier", kUnset, kUnset, "de_DE.ISO-8859-15@euro", "de-DE"},
    {"language_only", kUnset, kUnset, "fr", "fr"},
    {"lc_messages_before_lang", kUnset, "pt_BR.UTF-8", "de_DE.UTF-8", "pt-BR"},
    {"lc_all_first", "es_ES.UTF-8", "pt_BR.UTF-8", "de_DE.UTF-8", "es-ES"},
    {"empty_values_skipped", "", "", "fr_CA.UTF-8", "fr-CA"},
    {"c_locale_names_no_language", kUnset, kUnset, "C", kUnset},
    {"c_utf8", kUnset, kUnset, "C.UTF-8", kUnset},
    {"posix", kUnset, kUnset, "POSIX", kUnset},
    {"c_in_lc_all_wins_over_lang", "C", kUnset, "de_DE.UTF-8", kUnset},
    {"only_a_code_set", kUnset, kUnset, ".UTF-8", kUnset},
    {"script_kept", kUnset, kUnset, "zh_Hans_CN.UTF-8", "zh-Hans-CN"},
};

class CurrentLocale : public testing::TestWithParam<Case> {};

TEST_P(CurrentLocale, FromEnvironment)
{
    auto const& c = GetParam();
    test_support::ScopedEnv env;
    std::pair<char const*, std::optional<std::string_view>> const vars[] = {
        {"LC_ALL", c.lc_all}, {"LC_MESSAGES", c.lc_messages}, {"LANG", c.lang}};
    for (auto const& [name, value] : vars) {
        if (value)
            env.set(name, std::string{*value});
        else
            env.unset(name);
    }
    auto const got = shell::current_locale();
    if (c.expected) {
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, *c.expected);
    } else {
        EXPECT_FALSE(got) << *got;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CurrentLocale, testing::ValuesIn(kCases),
                         [](auto const& info) { return std::string(info.param.name); });

}  // namespace
