// Versions: what parses formats back to its own text, and three versions order consistently
// (antisymmetric, transitive, equal exactly when the texts are equal, pre-releases below releases).
#include <array>
#include <compare>
#include <optional>

#include "fuzz_check.hpp"
#include "shell/base/semver.hpp"

namespace {

std::optional<shell::SemVer> parse_round_trip(std::string_view text)
{
    auto parsed = shell::SemVer::parse(text);
    if (!parsed)
        return std::nullopt;
    FUZZ_CHECK(parsed->to_string() == text);
    auto again = shell::SemVer::parse(parsed->to_string());
    FUZZ_CHECK(again && *again == *parsed);
    return *parsed;
}

std::strong_ordering reversed(std::strong_ordering o)
{
    return 0 <=> o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // Up to three versions, one per line.
    std::string_view rest = fuzz::as_text(data, size);
    std::array<std::optional<shell::SemVer>, 3> v;
    for (auto& slot : v) {
        auto [line, after] = fuzz::split_once(rest, '\n');
        slot = parse_round_trip(line);
        rest = after;
    }
    for (auto const& a : v) {
        for (auto const& b : v) {
            if (!a || !b)
                continue;
            auto const ab = *a <=> *b;
            FUZZ_CHECK(ab == reversed(*b <=> *a));
            FUZZ_CHECK((ab == 0) == (a->to_string() == b->to_string()));
            bool const same_numbers = a->major == b->major && a->minor == b->minor && a->patch == b->patch;
            if (same_numbers && a->pre.empty() && !b->pre.empty())
                FUZZ_CHECK(ab > 0);
            if (!same_numbers)
                FUZZ_CHECK(ab == (std::tie(a->major, a->minor, a->patch) <=> std::tie(b->major, b->minor, b->patch)));
            for (auto const& c : v) {
                if (c && ab <= 0 && (*b <=> *c) <= 0)
                    FUZZ_CHECK((*a <=> *c) <= 0);
            }
        }
    }
    return 0;
}
