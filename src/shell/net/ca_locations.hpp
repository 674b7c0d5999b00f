// Where the TLS layer finds the trusted certificate authorities.
#pragma once
#include <optional>
#include <string>

namespace shell::http {

struct CaLocations {
    std::optional<std::string> file;  // SSL_CERT_FILE
    std::optional<std::string> dir;   // SSL_CERT_DIR
};

// SSL_CERT_FILE and SSL_CERT_DIR, read on the first call and kept for the life of the process; unset
// or empty ones are absent, and the TLS library's system locations apply.
CaLocations const& ca_locations();

}  // namespace shell::http
