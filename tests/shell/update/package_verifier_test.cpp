#include "shell/update/package_verifier.hpp"

#include <gtest/gtest.h>

#include <string>

#include "shell/update/minisign.hpp"
#include "shell/update/signing_key.hpp"

namespace {

using shell::update::SignedVersion;
using shell::update::verify_package_signature;
using update_test::Algorithm;
using update_test::base64;
using update_test::bytes_of;
using update_test::SigningKey;

constexpr std::string_view kPackage = "\x7f"
                                      "ELF a package of the new release";
constexpr std::string_view kMismatch =
    "The update was signed for version {} but the update endpoint announced version {}. The endpoint response may "
    "have been tampered with to force installing a different release.";
constexpr std::string_view kUnversioned =
    "The update signature does not specify the version it was signed for, which `requireSignedVersion` requires. "
    "Re-sign and re-publish this release, or disable `requireSignedVersion`.";

std::string mismatch(std::string_view signed_text, std::string_view announced)
{
    std::string text{kMismatch};
    text.replace(text.find("{}"), 2, signed_text);
    text.replace(text.find("{}"), 2, announced);
    return text;
}

// Hands `data` over in pieces of `piece` bytes.
shell::update::PackageReader read_in_pieces(std::string_view data, std::size_t piece)
{
    return [data, piece](shell::update::PackageSink const& sink) -> shell::Result<void> {
        for (std::size_t at = 0; at < data.size(); at += piece)
            if (auto taken = sink(bytes_of(data.substr(at, piece))); !taken)
                return taken;
        return {};
    };
}

class PackageVerifier : public testing::Test {
protected:
    SigningKey const& key() const { return m_key; }

private:
    SigningKey m_key;  // a fresh key pair per test; making one takes milliseconds
};

TEST_F(PackageVerifier, UnversionedTextIsExact)
{
    EXPECT_EQ(kUnversioned.size(), 179u);
}

struct Case {
    std::string_view name;
    Algorithm algorithm;
    std::string_view trusted_comment;
    std::string_view announced;
    SignedVersion rule;
    std::string_view expected_error;  // empty: accepted; "{mismatch}" stands for the mismatch text
};

constexpr Case kCases[] = {
    {"prehashed_with_version", Algorithm::Prehashed, "version:1.4.0", "1.4.0", SignedVersion::Required, ""},
    {"legacy_with_version", Algorithm::Legacy, "version:1.4.0", "1.4.0", SignedVersion::Required, ""},
    {"version_among_tab_fields", Algorithm::Prehashed, "timestamp:1\tversion:1.4.0\tfile:x", "1.4.0",
     SignedVersion::Required, ""},
    {"signed_with_v_prefix", Algorithm::Prehashed, "version:v1.4.0", "1.4.0", SignedVersion::Required, ""},
    {"first_version_field_wins", Algorithm::Prehashed, "version:1.4.0\tversion:9.9.9", "1.4.0", SignedVersion::Required,
     ""},
    {"other_version", Algorithm::Prehashed, "version:1.5.0", "1.4.0", SignedVersion::Required, "{mismatch}"},
    {"build_metadata_differs", Algorithm::Prehashed, "version:1.4.0+b.2", "1.4.0+b.1", SignedVersion::Required,
     "{mismatch}"},
    {"unparsable_but_identical", Algorithm::Prehashed, "version:nightly", "nightly", SignedVersion::Required, ""},
    {"unparsable_and_different", Algorithm::Prehashed, "version:nightly", "1.4.0", SignedVersion::Required,
     "{mismatch}"},
    {"no_version_required", Algorithm::Prehashed, "built by ci", "1.4.0", SignedVersion::Required, kUnversioned},
    {"no_version_optional", Algorithm::Prehashed, "built by ci", "1.4.0", SignedVersion::Optional, ""},
    {"version_not_at_field_start", Algorithm::Prehashed, "my version:1.4.0", "1.4.0", SignedVersion::Required,
     kUnversioned},
    {"legacy_no_version_required", Algorithm::Legacy, "built by ci", "1.4.0", SignedVersion::Required, kUnversioned},
};

class PackageVerifierTable : public PackageVerifier, public testing::WithParamInterface<Case> {};

TEST_P(PackageVerifierTable, Verifies)
{
    auto const& c = GetParam();
    ASSERT_TRUE(key().ok());
    std::string const signature = key().sign(kPackage, c.trusted_comment, c.algorithm);
    ASSERT_FALSE(signature.empty());
    auto const whole =
        verify_package_signature(bytes_of(kPackage), key().pubkey_base64(), signature, c.announced, c.rule);
    // The same package read piece by piece, as from a file, comes to the same answer.
    auto const in_pieces = verify_package_signature(kPackage.size(), read_in_pieces(kPackage, 5), key().pubkey_base64(),
                                                    signature, c.announced, c.rule);
    for (auto const& result : {whole, in_pieces}) {
        if (c.expected_error.empty()) {
            EXPECT_TRUE(result) << result.error().text();
            continue;
        }
        ASSERT_FALSE(result);
        std::string const expected =
            c.expected_error == "{mismatch}"
                ? mismatch(c.trusted_comment.substr(8, c.trusted_comment.find('\t') - 8), c.announced)
                : std::string{c.expected_error};
        EXPECT_EQ(result.error().text(), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PackageVerifierTable, testing::ValuesIn(kCases),
                         [](auto const& info) { return std::string(info.param.name); });

// A package read from a file that is shorter or longer than its announced size does not verify.
TEST_F(PackageVerifier, ReadThatDoesNotMatchTheSizeIsRefused)
{
    for (auto algorithm : {Algorithm::Prehashed, Algorithm::Legacy}) {
        std::string const signature = key().sign(kPackage, "version:1.4.0", algorithm);
        for (std::size_t size : {kPackage.size() - 1, kPackage.size() + 1}) {
            auto const result = verify_package_signature(size, read_in_pieces(kPackage, 4), key().pubkey_base64(),
                                                         signature, "1.4.0", SignedVersion::Required);
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().text(), "Signature verification failed: the package does not match its signature");
        }
    }
}

TEST_F(PackageVerifier, ReadErrorIsTheAnswer)
{
    std::string const signature = key().sign(kPackage, "version:1.4.0");
    auto const result = verify_package_signature(
        kPackage.size(),
        [](shell::update::PackageSink const&) -> shell::Result<void> { return shell::fail("disk gone"); },
        key().pubkey_base64(), signature, "1.4.0", SignedVersion::Required);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "disk gone");
}

// A legacy signature signs the package itself, which must then be held whole: accepted up to the
// limit, refused beyond it with a text that says what to do. A prehashed one has no such limit.
TEST_F(PackageVerifier, LegacySignatureUpToItsLimit)
{
    constexpr std::uint64_t kLimit = shell::update::LEGACY_SIGNED_MAX_BYTES;
    std::string package(kLimit + 1, 'p');
    std::string const over_legacy = key().sign(package, "version:1.4.0", Algorithm::Legacy);
    std::string const over_prehashed = key().sign(package, "version:1.4.0", Algorithm::Prehashed);
    ASSERT_FALSE(over_legacy.empty());
    auto const refused = verify_package_signature(package.size(), read_in_pieces(package, 1 << 20),
                                                  key().pubkey_base64(), over_legacy, "1.4.0", SignedVersion::Required);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(),
              "Signature verification failed: the package (33554433 bytes) is signed with the legacy algorithm, which "
              "signs the whole file and is accepted up to 32 MiB only; sign it with the default (prehashed) algorithm");
    EXPECT_TRUE(verify_package_signature(package.size(), read_in_pieces(package, 1 << 20), key().pubkey_base64(),
                                         over_prehashed, "1.4.0", SignedVersion::Required));

    package.pop_back();
    std::string const at_limit = key().sign(package, "version:1.4.0", Algorithm::Legacy);
    auto const accepted = verify_package_signature(package.size(), read_in_pieces(package, 1 << 20),
                                                   key().pubkey_base64(), at_limit, "1.4.0", SignedVersion::Required);
    EXPECT_TRUE(accepted) << accepted.error().text();
}

TEST_F(PackageVerifier, DefaultTrustedCommentHasNoVersion)
{
    std::string const signature = key().sign_default_comment(kPackage);
    ASSERT_FALSE(signature.empty());
    auto const result = verify_package_signature(bytes_of(kPackage), key().pubkey_base64(), signature, "1.4.0",
                                                 SignedVersion::Required);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), kUnversioned);
    EXPECT_TRUE(verify_package_signature(bytes_of(kPackage), key().pubkey_base64(), signature, "1.4.0",
                                         SignedVersion::Optional));
}

TEST_F(PackageVerifier, RefusesAnotherKey)
{
    SigningKey other;
    ASSERT_TRUE(other.ok());
    for (auto algorithm : {Algorithm::Prehashed, Algorithm::Legacy}) {
        std::string const signature = other.sign(kPackage, "version:1.4.0", algorithm);
        auto const result = verify_package_signature(bytes_of(kPackage), key().pubkey_base64(), signature, "1.4.0",
                                                     SignedVersion::Required);
        EXPECT_FALSE(result);
    }
}

TEST_F(PackageVerifier, RefusesAChangedPackage)
{
    for (auto algorithm : {Algorithm::Prehashed, Algorithm::Legacy}) {
        std::string const signature = key().sign(kPackage, "version:1.4.0", algorithm);
        std::string changed{kPackage};
        changed.back() ^= 1;
        EXPECT_FALSE(verify_package_signature(bytes_of(changed), key().pubkey_base64(), signature, "1.4.0",
                                              SignedVersion::Required));
        EXPECT_FALSE(verify_package_signature(bytes_of(std::string{kPackage} + "x"), key().pubkey_base64(), signature,
                                              "1.4.0", SignedVersion::Required));
    }
}

// Rewrites the trusted comment line of a base64 signature file.
std::string with_trusted_comment(std::string const& signature_base64, std::string_view comment)
{
    auto file = shell::update::decode_base64(signature_base64);
    EXPECT_TRUE(file);
    std::string text = file.value_or("");
    auto const start = text.find("trusted comment: ", text.find('\n') + 1);
    auto const end = text.find('\n', start);
    text.replace(start, end - start, "trusted comment: " + std::string{comment});
    return base64(text);
}

TEST_F(PackageVerifier, RefusesAChangedTrustedComment)
{
    // The package signature stays valid; only the global signature over the comment catches this.
    std::string const signature = key().sign(kPackage, "version:1.4.0");
    std::string const forged = with_trusted_comment(signature, "version:2.0.0");
    auto const result =
        verify_package_signature(bytes_of(kPackage), key().pubkey_base64(), forged, "2.0.0", SignedVersion::Required);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().text().find("trusted comment"), std::string::npos) << result.error().text();
}

TEST_F(PackageVerifier, RefusesTextsThatAreNoBase64OrNoUtf8)
{
    std::string const signature = key().sign(kPackage, "version:1.4.0");
    EXPECT_FALSE(
        verify_package_signature(bytes_of(kPackage), "not base64!", signature, "1.4.0", SignedVersion::Required));
    EXPECT_FALSE(
        verify_package_signature(bytes_of(kPackage), key().pubkey_base64(), "%%%", "1.4.0", SignedVersion::Required));
    std::string const binary = base64("\xff\xfe\x00\x01");
    auto const result =
        verify_package_signature(bytes_of(kPackage), key().pubkey_base64(), binary, "1.4.0", SignedVersion::Required);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().text().find("could not be decoded"), std::string::npos);
    EXPECT_NE(result.error().text().find(binary), std::string::npos);
}

TEST_F(PackageVerifier, PublicKeyFileReadsWithAndWithoutComment)
{
    auto const file = test_support::read_file(key().public_key_file());
    auto const with_comment = shell::update::MinisignPublicKey::parse(file);
    ASSERT_TRUE(with_comment);
    auto const key_line = file.substr(file.find('\n') + 1);
    auto const alone = shell::update::MinisignPublicKey::parse(key_line);
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->key, with_comment->key);
    EXPECT_FALSE(shell::update::MinisignPublicKey::parse("untrusted comment: x\n"));
}

}  // namespace

namespace {

// Only the base64 alphabet is read: a byte outside it is never taken for a letter.
TEST(DecodeBase64, TakesOnlyTheAlphabet)
{
    EXPECT_EQ(shell::update::decode_base64("aGk="), std::string{"hi"});
    for (std::string_view const text : {"\xf6\xd9\xff\xfe", "aGk\xe9", "aG k=", "aGk=\n", "aGk-"})
        EXPECT_FALSE(shell::update::decode_base64(text)) << text;
}

}  // namespace
