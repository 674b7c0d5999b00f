// Verification of a downloaded package: its minisign signature, and that the signature was made for
// the version the endpoint announced.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "shell/base/result.hpp"

namespace shell::update {

// `pubkey_base64` and `signature_base64` are base64 of the public-key and signature files.
enum class SignedVersion { Required, Optional };

// Hands the package's bytes to `sink` piece by piece, from the first; an error from `sink` stops it
// and is returned.
using PackageSink = std::function<Result<void>(std::span<std::uint8_t const>)>;
using PackageReader = std::function<Result<void>(PackageSink const& sink)>;

// The package of `size` bytes, read through `read` (from a file, say), is never held whole: a
// prehashed signature is checked over its hash, and a legacy one only up to LEGACY_SIGNED_MAX_BYTES.
Result<void> verify_package_signature(std::uint64_t size, PackageReader const& read, std::string_view pubkey_base64,
                                      std::string_view signature_base64, std::string_view announced_version,
                                      SignedVersion signed_version);

// A package in memory.
Result<void> verify_package_signature(std::span<std::uint8_t const> package, std::string_view pubkey_base64,
                                      std::string_view signature_base64, std::string_view announced_version,
                                      SignedVersion signed_version);

}  // namespace shell::update
