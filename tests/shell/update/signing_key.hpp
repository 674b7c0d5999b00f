// Test signatures made with the real minisign tool: a key pair in a temporary folder and helpers
// that sign bytes and return the base64 texts the update protocol carries.
#pragma once
#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "support/temp_dir.hpp"

namespace update_test {

inline std::string base64(std::string_view bytes)
{
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

// Single-quoted for the shell.
inline std::string shell_quoted(std::string_view text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string{"'\\''"} : std::string(1, c);
    return out + "'";
}

enum class Algorithm { Prehashed, Legacy };

class SigningKey {
public:
    SigningKey() : m_dir{"zorvel-minisign"}
    {
        std::string const command = "minisign -G -W -p " + shell_quoted((m_dir / "k.pub").string()) + " -s " +
                                    shell_quoted((m_dir / "k.sec").string()) + " >/dev/null 2>&1";
        m_ok = std::system(command.c_str()) == 0;
    }

    bool ok() const { return m_ok; }
    std::filesystem::path public_key_file() const { return m_dir / "k.pub"; }
    // Base64 of the whole public-key file, as the `pubkey` setting holds it.
    std::string pubkey_base64() const { return base64(test_support::read_file(public_key_file())); }

    // Base64 of the whole signature file for `data`; empty when minisign failed.
    std::string sign(std::string_view data, std::string_view trusted_comment,
                     Algorithm algorithm = Algorithm::Prehashed) const
    {
        auto const file = m_dir / "package";
        auto const signature = m_dir / "package.minisig";
        test_support::write_file(file, data);
        std::filesystem::remove(signature);
        std::string command = "minisign -S -s " + shell_quoted((m_dir / "k.sec").string()) + " -m " +
                              shell_quoted(file.string()) + " -x " + shell_quoted(signature.string()) + " -t " +
                              shell_quoted(trusted_comment) + (algorithm == Algorithm::Legacy ? " -l" : "") +
                              " </dev/null >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            return {};
        return base64(test_support::read_file(signature));
    }

    // Signs with minisign's default trusted comment (a timestamp and the file name, no version).
    std::string sign_default_comment(std::string_view data) const
    {
        auto const file = m_dir / "package";
        auto const signature = m_dir / "package.minisig";
        test_support::write_file(file, data);
        std::filesystem::remove(signature);
        std::string command = "minisign -S -s " + shell_quoted((m_dir / "k.sec").string()) + " -m " +
                              shell_quoted(file.string()) + " -x " + shell_quoted(signature.string()) +
                              " </dev/null >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            return {};
        return base64(test_support::read_file(signature));
    }

private:
    test_support::TempDir m_dir;
    bool m_ok{false};
};

inline std::span<std::uint8_t const> bytes_of(std::string_view text)
{
    return {reinterpret_cast<std::uint8_t const*>(text.data()), text.size()};
}

}  // namespace update_test
