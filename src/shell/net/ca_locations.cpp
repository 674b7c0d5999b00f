#include "shell/net/ca_locations.hpp"

#include <cstdlib>

namespace shell::http {

namespace {

std::optional<std::string> non_empty_env(char const* name)
{
    char const* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::string{value};
}

}  // namespace

CaLocations const& ca_locations()
{
    static CaLocations const locations{non_empty_env("SSL_CERT_FILE"), non_empty_env("SSL_CERT_DIR")};
    return locations;
}

}  // namespace shell::http
