#include "shell/update/minisign.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace shell::update {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

std::vector<std::string_view> lines_of(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto const end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

Result<void> ensure_sodium()
{
    // Safe to call from several threads and more than once.
    if (sodium_init() < 0)
        return fail("the signature library could not be initialised");
    return {};
}

}  // namespace

Result<std::string> decode_base64(std::string_view text)
{
    if (auto ready = ensure_sodium(); !ready)
        return std::unexpected{ready.error()};
    // The decoder reads some bytes outside the alphabet (those above 0x7F) as letters of it.
    for (char const c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
              c == '='))
            return fail("Invalid base64 text");
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    char const* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return fail("Invalid base64 text");
    out.resize(length);
    return out;
}

Result<MinisignPublicKey> MinisignPublicKey::parse(std::string_view file_text)
{
    auto const lines = lines_of(file_text);
    std::size_t index = 0;
    if (index < lines.size() && lines[index].starts_with(kUntrustedPrefix))
        ++index;
    if (index >= lines.size())
        return fail("Invalid minisign public key: the key line is missing");
    auto raw = decode_base64(trim(lines[index]));
    if (!raw)
        return fail("Invalid minisign public key: the key line is not base64");
    if (raw->size() != 2 + 8 + 32)
        return fail("Invalid minisign public key: wrong length");
    if (raw->compare(0, 2, "Ed") != 0)
        return fail("Invalid minisign public key: unsupported signature algorithm");
    MinisignPublicKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.key.data(), raw->data() + 10, 32);
    return key;
}

Result<MinisignSignature> MinisignSignature::parse(std::string_view file_text)
{
    auto const lines = lines_of(file_text);
    if (lines.size() < 4)
        return fail("Invalid minisign signature: expected four lines");
    if (!lines[0].starts_with(kUntrustedPrefix))
        return fail("Invalid minisign signature: the untrusted comment line is missing");
    auto raw = decode_base64(trim(lines[1]));
    if (!raw || raw->size() != 2 + 8 + 64)
        return fail("Invalid minisign signature: malformed signature line");
    MinisignSignature sig;
    if (raw->compare(0, 2, "ED") == 0)
        sig.prehashed = true;
    else if (raw->compare(0, 2, "Ed") == 0)
        sig.prehashed = false;
    else
        return fail("Invalid minisign signature: unsupported signature algorithm");
    std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
    std::memcpy(sig.signature.data(), raw->data() + 10, 64);
    if (!lines[2].starts_with(kTrustedPrefix))
        return fail("Invalid minisign signature: the trusted comment line is missing");
    sig.trusted_comment = std::string{lines[2].substr(kTrustedPrefix.size())};
    auto global = decode_base64(trim(lines[3]));
    if (!global || global->size() != 64)
        return fail("Invalid minisign signature: malformed global signature line");
    std::memcpy(sig.global_signature.data(), global->data(), 64);
    return sig;
}

MinisignVerifier::MinisignVerifier(MinisignPublicKey const& key, MinisignSignature const& signature, std::uint64_t size)
    : m_key{key}, m_signature{signature}, m_size{size}
{}

Result<MinisignVerifier> MinisignVerifier::start(MinisignPublicKey const& key, MinisignSignature const& signature,
                                                 std::uint64_t size)
{
    if (auto ready = ensure_sodium(); !ready)
        return std::unexpected{ready.error()};
    if (key.key_id != signature.key_id)
        return fail("Signature verification failed: the package was signed with another key");
    if (!signature.prehashed && size > LEGACY_SIGNED_MAX_BYTES)
        return fail(fmt::format("Signature verification failed: the package ({} bytes) is signed with the legacy "
                                "algorithm, which signs the whole file and is accepted up to {} MiB only; sign it "
                                "with the default (prehashed) algorithm",
                                size, LEGACY_SIGNED_MAX_BYTES / (1024 * 1024)));
    MinisignVerifier verifier{key, signature, size};
    if (signature.prehashed)
        crypto_generichash_init(&verifier.m_hash, nullptr, 0, crypto_generichash_BYTES_MAX);
    else
        verifier.m_data.reserve(size);
    return verifier;
}

void MinisignVerifier::update(std::span<std::uint8_t const> piece)
{
    m_received += piece.size();
    if (m_received > m_size)
        return;  // finish refuses it; nothing more is kept
    if (m_signature.prehashed)
        crypto_generichash_update(&m_hash, piece.data(), piece.size());
    else
        m_data.insert(m_data.end(), piece.begin(), piece.end());
}

bool MinisignVerifier::data_signature_valid()
{
    if (m_received != m_size)
        return false;
    if (!m_signature.prehashed)
        return crypto_sign_verify_detached(m_signature.signature.data(), m_data.data(), m_data.size(),
                                           m_key.key.data()) == 0;
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash_final(&m_hash, hash.data(), hash.size());
    return crypto_sign_verify_detached(m_signature.signature.data(), hash.data(), hash.size(), m_key.key.data()) == 0;
}

Result<void> MinisignVerifier::finish()
{
    if (!data_signature_valid())
        return fail("Signature verification failed: the package does not match its signature");

    std::vector<std::uint8_t> global_message(m_signature.signature.begin(), m_signature.signature.end());
    global_message.insert(global_message.end(), m_signature.trusted_comment.begin(), m_signature.trusted_comment.end());
    if (crypto_sign_verify_detached(m_signature.global_signature.data(), global_message.data(), global_message.size(),
                                    m_key.key.data()) != 0)
        return fail("Signature verification failed: the trusted comment does not match its signature");
    return {};
}

Result<void> verify_minisign(MinisignPublicKey const& key, MinisignSignature const& signature,
                             std::span<std::uint8_t const> data)
{
    auto verifier = MinisignVerifier::start(key, signature, data.size());
    if (!verifier)
        return std::unexpected{verifier.error()};
    verifier->update(data);
    return verifier->finish();
}

}  // namespace shell::update
