// Updater settings. Accepted settings have only https endpoints unless insecure transport is switched
// on, and written back as JSON read again to the same settings.
#include "fuzz_check.hpp"
#include "shell/update/updater_settings.hpp"

namespace {

shell::JsonValue to_json(shell::update::UpdaterSettings const& s)
{
    shell::JsonValue endpoints = shell::JsonValue::array();
    for (auto const& url : s.endpoints)
        endpoints.push_back(url.href());
    return {{"pubkey", s.pubkey},
            {"endpoints", endpoints},
            {"requireSignedVersion", s.require_signed_version},
            {"allowDowngrades", s.allow_downgrades},
            {"dangerousAcceptInvalidCerts", s.dangerous_accept_invalid_certs},
            {"dangerousAcceptInvalidHostnames", s.dangerous_accept_invalid_hostnames},
            {"dangerousInsecureTransportProtocol", s.dangerous_insecure_transport_protocol}};
}

bool same(shell::update::UpdaterSettings const& a, shell::update::UpdaterSettings const& b)
{
    return a.endpoints == b.endpoints && a.pubkey == b.pubkey && a.require_signed_version == b.require_signed_version &&
           a.allow_downgrades == b.allow_downgrades &&
           a.dangerous_accept_invalid_certs == b.dangerous_accept_invalid_certs &&
           a.dangerous_accept_invalid_hostnames == b.dangerous_accept_invalid_hostnames &&
           a.dangerous_insecure_transport_protocol == b.dangerous_insecure_transport_protocol;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    shell::JsonValue const json = shell::JsonValue::parse(fuzz::as_text(data, size), nullptr, false);
    if (json.is_discarded())
        return 0;
    auto settings = shell::update::UpdaterSettings::from_json(json);
    if (!settings) {
        FUZZ_CHECK(!settings.error().text().empty());
        return 0;
    }
    FUZZ_CHECK(json.is_object() && json.contains("pubkey"));
    for (auto const& url : settings->endpoints)
        FUZZ_CHECK(url.scheme() == "https" || settings->dangerous_insecure_transport_protocol);
    auto again = shell::update::UpdaterSettings::from_json(to_json(*settings));
    FUZZ_CHECK(again && same(*again, *settings));
    return 0;
}
