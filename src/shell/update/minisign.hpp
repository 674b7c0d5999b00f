// Minisign public keys and signatures (Ed25519), checked with libsodium.
#pragma once
#include <sodium.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
    std::string trusted_comment;                      // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};  // over `signature` followed by the trusted comment

    // The four lines of a signature file.
    static Result<MinisignSignature> parse(std::string_view file_text);
};

// A legacy signature signs the data itself, and Ed25519 reads it whole for that (no streaming form of
// the check exists), so such data is held in memory: up to this size. The default algorithm signs the
// data's hash, which is computed piece by piece at any size.
inline constexpr std::uint64_t LEGACY_SIGNED_MAX_BYTES = 32 * 1024 * 1024;

// Checks a signature over data that is handed over piece by piece.
class MinisignVerifier {
public:
    // Fails at once when the key ids differ, or when a legacy signature covers more than
    // LEGACY_SIGNED_MAX_BYTES (`size` is the length of the data).
    static Result<MinisignVerifier> start(MinisignPublicKey const& key, MinisignSignature const& signature,
                                          std::uint64_t size);

    void update(std::span<std::uint8_t const> piece);
    // The signature over the data, which must have been exactly `size` bytes, then the global signature
    // over the trusted comment.
    Result<void> finish();

private:
    MinisignVerifier(MinisignPublicKey const& key, MinisignSignature const& signature, std::uint64_t size);
    bool data_signature_valid();

    MinisignPublicKey m_key;
    MinisignSignature m_signature;
    std::uint64_t m_size;
    std::uint64_t m_received{0};
    crypto_generichash_state m_hash{};  // prehashed signatures
    std::vector<std::uint8_t> m_data;   // legacy signatures
};

// Checks the key id, the signature over the data and the global signature over the trusted comment.
Result<void> verify_minisign(MinisignPublicKey const& key, MinisignSignature const& signature,
                             std::span<std::uint8_t const> data);

// Standard base64 (RFC 4648 alphabet, with padding).
Result<std::string> decode_base64(std::string_view text);

}  // namespace shell::update
