#include "shell/update/updater_settings.hpp"

#include <fmt/format.h>

namespace shell::update {
namespace {

Result<bool> read_switch(JsonValue const& json, char const* key)
{
    auto const it = json.find(key);
    if (it == json.end() || it->is_null())
        return false;
    if (!it->is_boolean())
        return fail(fmt::format("invalid type for `{}`: expected a boolean", key));
    return it->get<bool>();
}

}  // namespace

Result<UpdaterSettings> UpdaterSettings::from_json(JsonValue const& json)
{
    if (!json.is_object())
        return fail("invalid type: expected the updater settings as a JSON object");
    UpdaterSettings settings;

    auto const pubkey = json.find("pubkey");
    if (pubkey == json.end())
        return fail("missing field `pubkey`");
    if (!pubkey->is_string())
        return fail("invalid type for `pubkey`: expected a string");
    settings.pubkey = pubkey->get<std::string>();

    struct Switch {
        char const* key;
        bool* target;
    };
    Switch const switches[] = {
        {"requireSignedVersion", &settings.require_signed_version},
        {"allowDowngrades", &settings.allow_downgrades},
        {"dangerousAcceptInvalidCerts", &settings.dangerous_accept_invalid_certs},
        {"dangerousAcceptInvalidHostnames", &settings.dangerous_accept_invalid_hostnames},
        {"dangerousInsecureTransportProtocol", &settings.dangerous_insecure_transport_protocol},
    };
    for (auto const& s : switches) {
        auto value = read_switch(json, s.key);
        if (!value)
            return std::unexpected{value.error()};
        *s.target = *value;
    }

    if (auto const endpoints = json.find("endpoints"); endpoints != json.end() && !endpoints->is_null()) {
        if (!endpoints->is_array())
            return fail("invalid type for `endpoints`: expected an array of URL strings");
        for (auto const& entry : *endpoints) {
            if (!entry.is_string())
                return fail("invalid type in `endpoints`: expected a URL string");
            auto url = ParsedUrl::parse(entry.get<std::string>());
            if (!url)
                return std::unexpected{url.error()};
            if (url->scheme() != "https" && !settings.dangerous_insecure_transport_protocol)
                return fail("The configured updater endpoint must use a secure protocol like `https`.");
            settings.endpoints.push_back(std::move(*url));
        }
    }
    return settings;
}

}  // namespace shell::update
