// The document an update endpoint returns, and the choice of the package entry for this platform.
#pragma once
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/base/json.hpp"
#include "shell/base/result.hpp"
#include "shell/base/semver.hpp"
#include "shell/url/url.hpp"

namespace shell::update {

// One downloadable package: where it is and its signature (base64 of a minisign signature file).
struct ReleasePackage {
    ParsedUrl url;
    std::string signature;
};

// A parsed manifest body: the JSON, and the first top-level member that was given twice, if any
// (the JSON parser itself keeps the last one silently, which would hide an ambiguous document).
struct ManifestDocument {
    JsonValue json;
    std::optional<std::string> duplicate_field;
};

struct ReleaseManifest {
    SemVer version;  // leading "v" characters removed
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;  // RFC 3339, checked
    // Per platform key; when present the flat `url` / `signature` are not used.
    std::optional<std::map<std::string, ReleasePackage>> platforms;
    std::optional<ReleasePackage> flat;  // set exactly when `platforms` is absent

    // Decoding fails on a top-level member given twice; `name` counts as a second `version`.
    static Result<ReleaseManifest> from_document(ManifestDocument const& document);
};

// Arrays and objects inside each other that a manifest may hold; a real one has three.
inline constexpr std::size_t MANIFEST_MAX_DEPTH = 128;

// The largest manifest body that is read. A real one is a few KiB (a version, a date, release notes, and
// a URL and a 400-byte signature per platform); this leaves room for hundreds of times that, and keeps a
// server that sends without end from filling the program's memory.
inline constexpr std::size_t MANIFEST_MAX_BYTES = 1024 * 1024;

// Parses a manifest body as JSON; fails when the body is no JSON or nests deeper than
// MANIFEST_MAX_DEPTH.
Result<ManifestDocument> parse_manifest_json(std::string_view body);

// Removes every leading "v".
std::string_view strip_leading_v(std::string_view text);

// The platform keys tried in order: "<target>-<arch>-<bundle kind>" (when a kind is known), then
// "<target>-<arch>".
std::vector<std::string> platform_keys(std::string_view target, std::string_view arch,
                                       std::optional<std::string_view> bundle_kind);

// The package of the manifest for these keys: the flat entry when there is no `platforms` object,
// otherwise the first key present.
Result<ReleasePackage> choose_package(ReleaseManifest const& manifest, std::vector<std::string> const& keys);

// Whether `text` is an RFC 3339 date-time; the error describes what is wrong.
Result<void> check_rfc3339(std::string_view text);

}  // namespace shell::update
