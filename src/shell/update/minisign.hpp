// Minisign public keys and signatures (Ed25519), checked with libsodium.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "shell/base/result.hpp"

namespace shell::update {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};

    // The text of a public-key file: an optional "untrusted comment:" line, then the base64 key line.
    static Result<MinisignPublicKey> parse(std::string_view file_text);
};

struct MinisignSignature {
    // True for the default algorithm, which signs the BLAKE2b-512 hash of the file; false for the
    // legacy one, which signs the file itself.
    bool prehashed{true};
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};  // over `signature` followed by the trusted comment

    // The four lines of a signature file.
    static Result<MinisignSignature> parse(std::string_view file_text);
};

// Checks the key id, the signature over the data and the global signature over the trusted comment.
Result<void> verify_minisign(MinisignPublicKey const& key, MinisignSignature const& signature,
                             std::span<std::uint8_t const> data);

// Standard base64 (RFC 4648 alphabet, with padding).
Result<std::string> decode_base64(std::string_view text);

}  // namespace shell::update
