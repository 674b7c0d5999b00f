#include "shell/update/updater_settings.hpp"

#include <gtest/gtest.h>

#include "shell/update/bundle_kind.hpp"
#include "shell/update/update_service.hpp"

namespace {

using shell::JsonValue;
using shell::update::UpdaterSettings;

TEST(UpdaterSettingsJson, ReadsTheBuiltInShape)
{
    auto const settings = UpdaterSettings::from_json(JsonValue::parse(R"({
        "endpoints": ["https://zorvel.app/desktop/latest.json"],
        "pubkey": "cHVia2V5",
        "requireSignedVersion": true,
        "windows": {"installMode": "passive"}
    })"));
    ASSERT_TRUE(settings) << settings.error().text();
    ASSERT_EQ(settings->endpoints.size(), 1u);
    EXPECT_EQ(settings->endpoints[0].href(), "https://zorvel.app/desktop/latest.json");
    EXPECT_EQ(settings->pubkey, "cHVia2V5");
    EXPECT_TRUE(settings->require_signed_version);
    EXPECT_FALSE(settings->allow_downgrades);
    EXPECT_FALSE(settings->dangerous_accept_invalid_certs);
    EXPECT_FALSE(settings->dangerous_accept_invalid_hostnames);
}

TEST(UpdaterSettingsJson, ReadsTheSwitches)
{
    auto const settings = UpdaterSettings::from_json(JsonValue::parse(R"({
        "endpoints": [], "pubkey": "k", "allowDowngrades": true,
        "dangerousAcceptInvalidCerts": true, "dangerousAcceptInvalidHostnames": true
    })"));
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->allow_downgrades);
    EXPECT_TRUE(settings->dangerous_accept_invalid_certs);
    EXPECT_TRUE(settings->dangerous_accept_invalid_hostnames);
    EXPECT_FALSE(settings->require_signed_version);
}

struct BadCase {
    std::string_view name;
    std::string_view json;
    std::string_view error;  // empty: any text
};

constexpr BadCase kBadCases[] = {
    {"empty_object", "{}", "missing field `pubkey`"},
    {"not_object", "[]", ""},
    {"pubkey_number", R"({"pubkey": 1})", ""},
    {"endpoints_not_array", R"({"pubkey": "k", "endpoints": "https://a/"})", ""},
    {"endpoint_not_url", R"({"pubkey": "k", "endpoints": ["no url"]})", ""},
    {"endpoint_http", R"({"pubkey": "k", "endpoints": ["http://a/latest.json"]})",
     "The configured updater endpoint must use a secure protocol like `https`."},
    {"switch_not_boolean", R"({"pubkey": "k", "allowDowngrades": "yes"})", ""},
};

class UpdaterSettingsRefused : public testing::TestWithParam<BadCase> {};

TEST_P(UpdaterSettingsRefused, Refuses)
{
    auto const settings = UpdaterSettings::from_json(JsonValue::parse(GetParam().json));
    ASSERT_FALSE(settings);
    if (!GetParam().error.empty()) {
        EXPECT_EQ(settings.error().text(), GetParam().error);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, UpdaterSettingsRefused, testing::ValuesIn(kBadCases),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(UpdaterSettingsJson, InsecureEndpointWithTheSwitch)
{
    auto const settings = UpdaterSettings::from_json(JsonValue::parse(
        R"({"pubkey": "k", "endpoints": ["http://a/x"], "dangerousInsecureTransportProtocol": true})"));
    EXPECT_TRUE(settings);
}

TEST(UpdateServiceBuild, FailsWithoutEndpoints)
{
    auto const settings = UpdaterSettings::from_json(JsonValue::parse(R"({"pubkey": "k"})"));
    ASSERT_TRUE(settings);
    auto const service = shell::update::UpdateServiceBuilder{*settings, shell::SemVer{}}.build();
    ASSERT_FALSE(service);
    EXPECT_EQ(service.error().text(), "Updater does not have any endpoints set.");
}

using shell::update::bundle_kind_from_marker;
using shell::update::BundleKind;

TEST(BundleKindMarker, Codes)
{
    EXPECT_EQ(shell::update::BUNDLE_MARKER_PREFIX.size(), 24u);
    std::string const prefix{shell::update::BUNDLE_MARKER_PREFIX};
    EXPECT_EQ(bundle_kind_from_marker(prefix + "APP"), BundleKind::AppImage);
    EXPECT_EQ(bundle_kind_from_marker(prefix + "DEB"), BundleKind::Deb);
    EXPECT_EQ(bundle_kind_from_marker(prefix + "RPM"), BundleKind::Rpm);
    EXPECT_EQ(bundle_kind_from_marker(prefix + "MSI"), BundleKind::Msi);
    EXPECT_EQ(bundle_kind_from_marker(prefix + "NSS"), BundleKind::Nsis);
    EXPECT_EQ(bundle_kind_from_marker(prefix + "app"), std::nullopt);
    EXPECT_EQ(bundle_kind_from_marker(prefix + "APPX"), std::nullopt);
    EXPECT_EQ(bundle_kind_from_marker(prefix + "AP"), std::nullopt);
    EXPECT_EQ(bundle_kind_from_marker("XORVEL_BUNDLE_KIND_MARK_APP"), std::nullopt);
}

TEST(BundleKindMarker, ThisProgramIsAnAppImage)
{
    EXPECT_EQ(shell::update::current_bundle_kind(), BundleKind::AppImage);
}

TEST(EndpointRequestUrl, ReplacesPlaceholders)
{
    auto const endpoint = shell::ParsedUrl::parse(
        "https://u.test/{{target}}/{{arch}}/{{current_version}}?b={{bundle_type}}&v={{current_version}}");
    ASSERT_TRUE(endpoint);
    auto const version = shell::SemVer::parse("1.3.2-rc.1+build.5");
    ASSERT_TRUE(version);
    auto const url = shell::update::endpoint_request_url(*endpoint, *version, "linux", "x86_64", BundleKind::AppImage);
    ASSERT_TRUE(url) << url.error().text();
    EXPECT_EQ(url->href(), "https://u.test/linux/x86_64/1.3.2-rc.1%2Bbuild.5?b=appimage&v=1.3.2-rc.1%2Bbuild.5");

    auto const unknown = shell::update::endpoint_request_url(*endpoint, *version, "linux", "x86_64", std::nullopt);
    ASSERT_TRUE(unknown);
    EXPECT_NE(unknown->href().find("b=unknown"), std::string::npos);
}

TEST(EndpointRequestUrl, WithoutPlaceholdersUnchanged)
{
    auto const endpoint = shell::ParsedUrl::parse("https://zorvel.app/desktop/latest.json");
    ASSERT_TRUE(endpoint);
    auto const url = shell::update::endpoint_request_url(*endpoint, shell::SemVer{1, 3, 2, {}, {}}, "linux", "x86_64",
                                                         BundleKind::AppImage);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->href(), "https://zorvel.app/desktop/latest.json");
}

}  // namespace
