// Minisign keys and signatures. What parses writes back to a canonical file that parses to the same
// values; base64 decoding is exact (what decodes encodes back to the same text). A signature file
// verifies against the target's own key only when it holds exactly the signatures that key makes
// over the fixed data and the file's trusted comment (Ed25519 as checked here admits one signature
// per message), so no forged or altered file can pass.
#include <sodium.h>

#include <array>
#include <cstring>
#include <string>

#include "fuzz_check.hpp"
#include "shell/update/minisign.hpp"

namespace {

using shell::update::MinisignPublicKey;
using shell::update::MinisignSignature;

constexpr std::string_view kData = "the package that was signed\n";
constexpr std::array<std::uint8_t, 8> kKeyId{0x12, 0x3D, 0x88, 0x7F, 0x2D, 0x1A, 0x4E, 0x60};

struct KeyPair {
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key{};
};

// One fixed key, derived from a fixed seed, so that seed inputs can carry real signatures.
KeyPair const& key_pair()
{
    static KeyPair const pair = [] {
        FUZZ_CHECK(sodium_init() >= 0);
        KeyPair p;
        std::array<std::uint8_t, crypto_sign_SEEDBYTES> seed{};
        for (std::size_t i = 0; i < seed.size(); ++i)
            seed[i] = static_cast<std::uint8_t>(i);
        crypto_sign_seed_keypair(p.public_key.data(), p.secret_key.data(), seed.data());
        return p;
    }();
    return pair;
}

std::string base64(void const* bytes, std::size_t size)
{
    std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), static_cast<unsigned char const*>(bytes), size,
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::array<std::uint8_t, 64> sign(std::span<std::uint8_t const> message)
{
    std::array<std::uint8_t, 64> signature{};
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), key_pair().secret_key.data());
    return signature;
}

void check_public_key(std::string_view text)
{
    auto key = MinisignPublicKey::parse(text);
    if (!key)
        return;
    std::string raw = "Ed";
    raw.append(reinterpret_cast<char const*>(key->key_id.data()), 8);
    raw.append(reinterpret_cast<char const*>(key->key.data()), 32);
    auto again =
        MinisignPublicKey::parse("untrusted comment: minisign public key\n" + base64(raw.data(), raw.size()) + "\n");
    FUZZ_CHECK(again && again->key_id == key->key_id && again->key == key->key);
}

void check_signature(std::string_view text)
{
    auto sig = MinisignSignature::parse(text);
    if (!sig)
        return;
    std::string raw = sig->prehashed ? "ED" : "Ed";
    raw.append(reinterpret_cast<char const*>(sig->key_id.data()), 8);
    raw.append(reinterpret_cast<char const*>(sig->signature.data()), 64);
    // "\r\n" after the trusted comment keeps a "\r" that ends the comment itself.
    std::string const canonical = "untrusted comment: signature\n" + base64(raw.data(), raw.size()) +
                                  "\ntrusted comment: " + sig->trusted_comment + "\r\n" +
                                  base64(sig->global_signature.data(), 64) + "\n";
    auto again = MinisignSignature::parse(canonical);
    FUZZ_CHECK(again);
    FUZZ_CHECK(again->prehashed == sig->prehashed && again->key_id == sig->key_id &&
               again->signature == sig->signature && again->trusted_comment == sig->trusted_comment &&
               again->global_signature == sig->global_signature);

    MinisignPublicKey key;
    key.key_id = kKeyId;
    std::memcpy(key.key.data(), key_pair().public_key.data(), 32);
    auto const data = std::span{reinterpret_cast<std::uint8_t const*>(kData.data()), kData.size()};
    if (!shell::update::verify_minisign(key, *sig, data))
        return;
    FUZZ_CHECK(sig->key_id == kKeyId);
    if (sig->prehashed) {
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
        crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
        FUZZ_CHECK(sig->signature == sign(hash));
    } else {
        FUZZ_CHECK(sig->signature == sign(data));
    }
    std::string global(reinterpret_cast<char const*>(sig->signature.data()), 64);
    global += sig->trusted_comment;
    FUZZ_CHECK(sig->global_signature ==
               sign(std::span{reinterpret_cast<std::uint8_t const*>(global.data()), global.size()}));
}

void check_base64(std::string_view text)
{
    auto decoded = shell::update::decode_base64(text);
    if (!decoded)
        return;
    FUZZ_CHECK(base64(decoded->data(), decoded->size()) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const text = fuzz::as_text(data, size);
    check_public_key(text);
    check_signature(text);
    check_base64(text);
    return 0;
}
