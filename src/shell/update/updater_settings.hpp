// The update service's settings: the `updater` entry of the plugin settings.
#pragma once
#include <string>
#include <vector>

#include "shell/base/json.hpp"
#include "shell/base/result.hpp"
#include "shell/url/url.hpp"

namespace shell::update {

struct UpdaterSettings {
    std::vector<ParsedUrl> endpoints;  // asked in this order
    std::string pubkey;                // base64 of a minisign public-key file
    // Absent switches are off.
    bool require_signed_version{false};
    bool allow_downgrades{false};
    bool dangerous_accept_invalid_certs{false};
    bool dangerous_accept_invalid_hostnames{false};
    bool dangerous_insecure_transport_protocol{false};

    // Reads the JSON object of the entry. `pubkey` is required; unknown keys (`windows` among them)
    // are ignored. Endpoints must be https URLs unless `dangerousInsecureTransportProtocol` is on.
    static Result<UpdaterSettings> from_json(JsonValue const& json);
};

}  // namespace shell::update
