#include "updater/prompt_labels.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

using updater::labels;
using updater::PromptLabels;

enum class Lang { German, Spanish, French, Portuguese, English };

struct Row {
    Lang lang;
    std::string_view title, message, restart, later;
    std::size_t title_len, message_len, restart_len, later_len;
};

constexpr Row kRows[] = {
    {Lang::Portuguese, "Atualiza\xC3\xA7\xC3\xA3o pronta", "A zorvel {version} j\xC3\xA1 foi baixada. Reiniciar agora?",
     "Reiniciar", "Mais tarde", 20, 52, 9, 10},
    {Lang::French, "Mise \xC3\xA0 jour pr\xC3\xAAte",
     "zorvel {version} est t\xC3\xA9l\xC3\xA9"
     "charg\xC3\xA9"
     "e. Red\xC3\xA9marrer maintenant ?",
     "Red\xC3\xA9marrer", "Plus tard", 19, 61, 11, 9},
    {Lang::Spanish, "Actualizaci\xC3\xB3n lista",
     "zorvel {version} ya est\xC3\xA1 descargada. \xC2\xBFReiniciar ahora?", "Reiniciar", "M\xC3\xA1s tarde", 20, 56, 9,
     10},
    {Lang::German, "Update bereit", "zorvel {version} ist geladen. Jetzt neu starten?", "Neu starten", "Sp\xC3\xA4ter",
     13, 48, 11, 7},
    {Lang::English, "Update ready", "zorvel {version} is downloaded. Restart now?", "Restart", "Later", 12, 44, 7, 5},
};

Row const& row(Lang lang)
{
    for (auto const& r : kRows)
        if (r.lang == lang)
            return r;
    return kRows[4];
}

TEST(PromptLabelsTexts, EveryRowByteForByte)
{
    for (auto const& r : kRows) {
        // The escaped literals above are written independently of the implementation's; the lengths
        // guard against a wrong escape here.
        ASSERT_EQ(r.title.size(), r.title_len);
        ASSERT_EQ(r.message.size(), r.message_len);
        ASSERT_EQ(r.restart.size(), r.restart_len);
        ASSERT_EQ(r.later.size(), r.later_len);
    }
    std::pair<std::string_view, Lang> const probes[] = {
        {"pt", Lang::Portuguese}, {"fr", Lang::French},  {"es", Lang::Spanish},
        {"de", Lang::German},     {"en", Lang::English},
    };
    for (auto const& [tag, lang] : probes) {
        PromptLabels const got = labels(tag);
        Row const& want = row(lang);
        EXPECT_EQ(got.title, want.title) << tag;
        EXPECT_EQ(got.message, want.message) << tag;
        EXPECT_EQ(got.restart, want.restart) << tag;
        EXPECT_EQ(got.later, want.later) << tag;
        EXPECT_EQ(got.message.find("{version}"), got.message.rfind("{version}")) << tag;
        EXPECT_NE(got.message.find("{version}"), std::string_view::npos) << tag;
    }
}

struct Case {
    std::string_view name;
    std::optional<std::string_view> locale;
    Lang lang;
};

constexpr Case kCases[] = {
    {"absent", std::nullopt, Lang::English},
    {"empty", "", Lang::English},
    {"de", "de", Lang::German},
    {"de_AT", "de-AT", Lang::German},
    {"de_CH", "de-CH", Lang::German},
    {"de_underscore_DE", "de_DE", Lang::German},
    {"de_trailing_separator", "de-", Lang::German},
    {"upper_DE", "DE", Lang::English},
    {"mixed_De_de", "De-de", Lang::English},
    {"upper_PT_BR", "PT-BR", Lang::English},
    {"deu", "deu", Lang::English},
    {"ger", "ger", Lang::English},
    {"C", "C", Lang::English},
    {"POSIX", "POSIX", Lang::English},
    {"pt_BR", "pt-BR", Lang::Portuguese},
    {"pt_PT", "pt-PT", Lang::Portuguese},
    {"es_419", "es-419", Lang::Spanish},
    {"fr_CA", "fr-CA", Lang::French},
    {"en_GB", "en-GB", Lang::English},
    {"it_IT", "it-IT", Lang::English},
    {"zh_Hans_CN", "zh-Hans-CN", Lang::English},
    {"leading_dash", "-de", Lang::English},
    {"leading_underscore", "_de", Lang::English},
    {"two_byte_character", "\xC3\xA9-FR", Lang::English},
    {"region_does_not_matter", "fr_DE", Lang::French},
};

class LabelsChoice : public testing::TestWithParam<Case> {};

TEST_P(LabelsChoice, ChoosesLanguage)
{
    auto const& c = GetParam();
    PromptLabels const got = labels(c.locale);
    Row const& want = row(c.lang);
    EXPECT_EQ(got.title, want.title);
    EXPECT_EQ(got.message, want.message);
    EXPECT_EQ(got.restart, want.restart);
    EXPECT_EQ(got.later, want.later);
}

INSTANTIATE_TEST_SUITE_P(Table, LabelsChoice, testing::ValuesIn(kCases),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(PromptLabelsTexts, ResultDoesNotReferToTheArgument)
{
    std::string locale = "de-DE";
    PromptLabels const got = labels(locale);
    locale.assign(100, 'x');
    EXPECT_EQ(got.title, "Update bereit");
}

}  // namespace
