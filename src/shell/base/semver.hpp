// Semantic Versioning 2.0.0 versions: strict parsing and ordering.
#pragma once
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/base/result.hpp"

namespace shell {

struct SemVer {
    std::uint64_t major{0};
    std::uint64_t minor{0};
    std::uint64_t patch{0};
    std::string pre;    // dot-separated pre-release identifiers, without the "-"; empty when none
    std::string build;  // build metadata without the "+"; empty when none

    // Strict: no leading zeros in numeric parts, no empty identifiers, numbers fit 64 bits.
    // No leading "v" is accepted here; callers strip it where the protocol allows one.
    static Result<SemVer> parse(std::string_view text);

    // Normal form, e.g. "1.4.0-rc.1+build.5".
    std::string to_string() const;

    // Precedence of the standard (pre-release lower than release), then build metadata as the last
    // tie-break, so versions that differ in build metadata alone are not equal.
    friend std::strong_ordering operator<=>(SemVer const& a, SemVer const& b);
    friend bool operator==(SemVer const& a, SemVer const& b) { return (a <=> b) == 0; }
};

}  // namespace shell
