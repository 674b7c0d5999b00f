// Host parsing for URLs: domains (through IDNA), IPv4 in all its number forms, IPv6, opaque hosts.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace shell::url_detail {

enum class HostKind { Special, Opaque };

// Parses `input` (still percent-encoded, from between "//" and the port or path) and returns the
// serialised host: a lower-case ASCII domain, a dotted IPv4 address, a bracketed IPv6 address or an
// opaque host. Empty optional on failure.
std::optional<std::string> parse_host(std::string_view input, HostKind kind);

// A forbidden host code point (ASCII only: every one of them is).
bool is_forbidden_host_byte(char c);

}  // namespace shell::url_detail
