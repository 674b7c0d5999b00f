#include "shell/update/release_manifest.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using shell::update::choose_package;
using shell::update::parse_manifest_json;
using shell::update::platform_keys;
using shell::update::ReleaseManifest;

shell::Result<ReleaseManifest> decode(std::string_view body)
{
    auto document = parse_manifest_json(body);
    EXPECT_TRUE(document) << body;
    if (!document)
        return std::unexpected{document.error()};
    return ReleaseManifest::from_document(*document);
}

struct DecodeCase {
    std::string_view name;
    std::string_view body;
    std::string_view error;  // empty: decodes
};

constexpr DecodeCase kDecodeCases[] = {
    {"flat", R"({"version":"1.4.0","url":"https://h/p","signature":"s"})", ""},
    {"platforms", R"({"version":"1.4.0","platforms":{"linux-x86_64":{"url":"https://h/p","signature":"s"}}})", ""},
    {"name_for_version", R"({"name":"1.4.0","url":"https://h/p","signature":"s"})", ""},
    {"leading_vs", R"({"version":"vv1.4.0","url":"https://h/p","signature":"s"})", ""},
    {"extra_keys_ignored", R"({"version":"1.4.0","url":"https://h/p","signature":"s","x":[1]})", ""},
    {"notes_and_date",
     R"({"version":"1.4.0","notes":"n","pub_date":"2024-02-29T10:00:00.5+01:00","url":"https://h/p","signature":"s"})",
     ""},
    {"missing_version", R"({"url":"https://h/p","signature":"s"})", "missing field `version`"},
    {"version_and_name", R"({"version":"1.4.0","name":"1.4.0","url":"https://h/p","signature":"s"})",
     "duplicate field `version`"},
    {"version_twice", R"({"version":"1.4.0","version":"1.5.0","url":"https://h/p","signature":"s"})",
     "duplicate field `version`"},
    {"flat_without_signature", R"({"version":"1.4.0","url":"https://h/p"})",
     "the `signature` field was not set on the updater response"},
    {"flat_without_url", R"({"version":"1.4.0","signature":"s"})",
     "the `url` field was not set on the updater response"},
    {"platform_without_signature", R"({"version":"1.4.0","platforms":{"linux-x86_64":{"url":"https://h/p"}}})",
     "missing field `signature` in platform `linux-x86_64`"},
    {"bad_version", R"({"version":"1.04.0","url":"https://h/p","signature":"s"})", "*"},
    {"version_not_string", R"({"version":140,"url":"https://h/p","signature":"s"})", "*"},
    {"bad_url", R"({"version":"1.4.0","url":"not a url","signature":"s"})", "*"},
    // The refused text is named without what may be a credential.
    {"bad_url_keeps_its_secrets", R"({"version":"1.4.0","url":"https://u:pw@[x/p?sig=SECRET#f","signature":"s"})",
     "invalid URL: \"https://[x/p\""},
    {"not_an_object", R"(["1.4.0"])", "*"},
    {"bad_pub_date", R"({"version":"1.4.0","pub_date":"2023-02-29T10:00:00Z","url":"https://h/p","signature":"s"})",
     "invalid value for `pub_date`: *"},
    {"pub_date_without_zone",
     R"({"version":"1.4.0","pub_date":"2024-01-01T10:00:00","url":"https://h/p","signature":"s"})",
     "invalid value for `pub_date`: *"},
};

class ManifestDecoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(ManifestDecoding, Decodes)
{
    auto const& c = GetParam();
    auto const manifest = decode(c.body);
    if (c.error.empty()) {
        EXPECT_TRUE(manifest) << manifest.error().text();
        return;
    }
    ASSERT_FALSE(manifest);
    if (c.error == "*")
        return;
    if (c.error.ends_with('*')) {
        EXPECT_TRUE(manifest.error().text().starts_with(c.error.substr(0, c.error.size() - 1)))
            << manifest.error().text();
    } else {
        EXPECT_EQ(manifest.error().text(), c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ManifestDecoding, testing::ValuesIn(kDecodeCases),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(ManifestDecodingFields, KeepsTheParts)
{
    auto const manifest = decode(
        R"({"version":"v1.4.0-rc.1","notes":"N","pub_date":"2024-01-01T00:00:00Z","url":"https://top/p","signature":"top",)"
        R"("platforms":{"linux-x86_64":{"url":"https://h/a.tar.gz","signature":"sig"}}})");
    ASSERT_TRUE(manifest) << manifest.error().text();
    EXPECT_EQ(manifest->version.to_string(), "1.4.0-rc.1");
    EXPECT_EQ(manifest->notes, "N");
    EXPECT_EQ(manifest->pub_date, "2024-01-01T00:00:00Z");
    ASSERT_TRUE(manifest->platforms);
    EXPECT_FALSE(manifest->flat);  // with platforms, the top-level entry is not used
    EXPECT_EQ(manifest->platforms->at("linux-x86_64").signature, "sig");
}

TEST(ManifestJson, RefusesBodiesThatAreNoJson)
{
    EXPECT_FALSE(parse_manifest_json("<html>not json</html>"));
    EXPECT_FALSE(parse_manifest_json(""));
    EXPECT_FALSE(parse_manifest_json(R"({"version":"1.4.0")"));
    // A duplicate is still JSON; the manifest decoding refuses it.
    auto const doc = parse_manifest_json(R"({"a":1,"a":2})");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->duplicate_field, "a");
}

// A server cannot crash the update task with a body nested deeper than any manifest.
TEST(ManifestJson, RefusesNestingPastTheLimitWithoutBuildingIt)
{
    auto nested = [](std::size_t levels) {
        return R"({"version":"1.4.0","notes":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
    };
    EXPECT_TRUE(parse_manifest_json(nested(shell::update::MANIFEST_MAX_DEPTH - 1)));
    auto const deep = parse_manifest_json(nested(shell::update::MANIFEST_MAX_DEPTH));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().text(), "the release manifest nests deeper than 128 levels");
    auto const crash = parse_manifest_json(nested(200000));
    ASSERT_FALSE(crash);
    EXPECT_EQ(crash.error().text(), "the release manifest nests deeper than 128 levels");
}

struct KeyCase {
    std::string_view name;
    std::string_view platforms;  // JSON object
    std::string_view chosen;     // url host of the chosen entry, or the error
};

constexpr KeyCase kKeyCases[] = {
    {"both_keys",
     R"({"linux-x86_64":{"url":"https://plain/","signature":"s"},"linux-x86_64-appimage":{"url":"https://appimage/","signature":"s"}})",
     "appimage"},
    {"only_plain",
     R"({"linux-x86_64":{"url":"https://plain/","signature":"s"},"darwin-aarch64":{"url":"https://mac/","signature":"s"}})",
     "plain"},
    {"only_appimage", R"({"linux-x86_64-appimage":{"url":"https://appimage/","signature":"s"}})", "appimage"},
    {"neither", R"({"linux-aarch64":{"url":"https://arm/","signature":"s"}})",
     "None of the fallback platforms `[\"linux-x86_64-appimage\", \"linux-x86_64\"]` were found in the response `platforms` object"},
    {"empty", R"({})",
     "None of the fallback platforms `[\"linux-x86_64-appimage\", \"linux-x86_64\"]` were found in the response `platforms` object"},
};

class PackageKeyChoice : public testing::TestWithParam<KeyCase> {};

TEST_P(PackageKeyChoice, Chooses)
{
    auto const& c = GetParam();
    auto const manifest = decode(std::string{R"({"version":"1.4.0","platforms":)"} + std::string{c.platforms} + "}");
    ASSERT_TRUE(manifest) << manifest.error().text();
    auto const package = choose_package(*manifest, platform_keys("linux", "x86_64", "appimage"));
    if (c.chosen.starts_with("None")) {
        ASSERT_FALSE(package);
        EXPECT_EQ(package.error().text(), c.chosen);
    } else {
        ASSERT_TRUE(package) << package.error().text();
        EXPECT_EQ(package->url.host(), c.chosen);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PackageKeyChoice, testing::ValuesIn(kKeyCases),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(PackageKeys, WithoutBundleKindOnlyThePlainKey)
{
    EXPECT_EQ(platform_keys("linux", "x86_64", std::nullopt), std::vector<std::string>{"linux-x86_64"});
    EXPECT_EQ(platform_keys("linux", "x86_64", "appimage"),
              (std::vector<std::string>{"linux-x86_64-appimage", "linux-x86_64"}));
}

TEST(PackageKeys, FlatManifestServesEveryPlatform)
{
    auto const manifest = decode(R"({"version":"1.4.0","url":"https://flat/p","signature":"s"})");
    ASSERT_TRUE(manifest);
    auto const package = choose_package(*manifest, platform_keys("linux", "x86_64", "appimage"));
    ASSERT_TRUE(package);
    EXPECT_EQ(package->url.host(), "flat");
}

struct DateCase {
    std::string_view text;
    bool valid;
};

class Rfc3339 : public testing::TestWithParam<DateCase> {};

TEST_P(Rfc3339, Checks)
{
    EXPECT_EQ(shell::update::check_rfc3339(GetParam().text).has_value(), GetParam().valid) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Rfc3339,
    testing::Values(DateCase{"2024-01-01T00:00:00Z", true}, DateCase{"2024-01-01t00:00:00z", true},
                    DateCase{"2024-01-01 00:00:00+05:30", true}, DateCase{"2024-12-31T23:59:60.123-00:00", true},
                    DateCase{"2024-02-29T00:00:00Z", true}, DateCase{"2100-02-29T00:00:00Z", false},
                    DateCase{"2024-13-01T00:00:00Z", false}, DateCase{"2024-01-01", false},
                    DateCase{"2024-01-01T24:00:00Z", false}, DateCase{"2024-01-01T00:00:00.Z", false},
                    DateCase{"2024-01-01T00:00:00Z ", false}, DateCase{"2024-01-01T00:00:00+0100", false}));

}  // namespace
