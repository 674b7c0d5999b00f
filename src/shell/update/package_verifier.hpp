// Verification of a downloaded package: its minisign signature, and that the signature was made for
// the version the endpoint announced.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "shell/base/result.hpp"

namespace shell::update {

enum class SignedVersion { Required, Optional };

// `pubkey_base64` and `signature_base64` are base64 of the public-key and signature files.
Result<void> verify_package_signature(std::span<std::uint8_t const> package, std::string_view pubkey_base64,
                                      std::string_view signature_base64, std::string_view announced_version,
                                      SignedVersion signed_version);

}  // namespace shell::update
