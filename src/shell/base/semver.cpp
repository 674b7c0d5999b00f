#include "shell/base/semver.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <vector>

namespace shell {
namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), is_digit);
}

std::vector<std::string_view> split_dots(std::string_view text)
{
    std::vector<std::string_view> parts;
    for (;;) {
        auto const dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos)
            return parts;
        text.remove_prefix(dot + 1);
    }
}

Result<std::uint64_t> parse_number(std::string_view part, std::string_view what, std::string_view input)
{
    if (part.empty())
        return fail(fmt::format("invalid semantic version `{}`: empty {} number", input, what));
    if (!all_digits(part))
        return fail(fmt::format("invalid semantic version `{}`: {} number `{}` is not a number", input, what, part));
    if (part.size() > 1 && part.front() == '0')
        return fail(fmt::format("invalid semantic version `{}`: leading zero in {} number `{}`", input, what, part));
    std::uint64_t value{0};
    auto const [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc{} || end != part.data() + part.size())
        return fail(fmt::format("invalid semantic version `{}`: {} number `{}` is too large", input, what, part));
    return value;
}

// Checks dot-separated identifiers; numeric pre-release identifiers may not have leading zeros,
// build identifiers may.
Result<void> check_identifiers(std::string_view text, bool numeric_rules, std::string_view what, std::string_view input)
{
    for (auto const id : split_dots(text)) {
        if (id.empty())
            return fail(fmt::format("invalid semantic version `{}`: empty {} identifier", input, what));
        if (!std::all_of(id.begin(), id.end(), is_identifier_char))
            return fail(
                fmt::format("invalid semantic version `{}`: invalid character in {} identifier `{}`", input, what, id));
        if (numeric_rules && id.size() > 1 && id.front() == '0' && all_digits(id))
            return fail(
                fmt::format("invalid semantic version `{}`: leading zero in {} identifier `{}`", input, what, id));
    }
    return {};
}

// Numeric identifiers compare as numbers (by length first: no leading zeros) and lower than
// alphanumeric ones; alphanumeric ones compare in ASCII order.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b)
{
    bool const a_num = all_digits(a);
    bool const b_num = all_digits(b);
    if (a_num && b_num) {
        if (a.size() != b.size())
            return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    if (a_num != b_num)
        return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifier_lists(std::string_view a, std::string_view b)
{
    auto const as = split_dots(a);
    auto const bs = split_dots(b);
    for (std::size_t i = 0; i < as.size() && i < bs.size(); ++i)
        if (auto const c = compare_identifier(as[i], bs[i]); c != 0)
            return c;
    return as.size() <=> bs.size();
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text)
{
    if (text.empty())
        return fail("invalid semantic version ``: empty text");
    std::string_view rest = text;
    SemVer v;

    if (auto const plus = rest.find('+'); plus != std::string_view::npos) {
        v.build = std::string{rest.substr(plus + 1)};
        rest = rest.substr(0, plus);
        if (auto checked = check_identifiers(v.build, false, "build", text); !checked)
            return std::unexpected{checked.error()};
    }
    if (auto const dash = rest.find('-'); dash != std::string_view::npos) {
        v.pre = std::string{rest.substr(dash + 1)};
        rest = rest.substr(0, dash);
        if (auto checked = check_identifiers(v.pre, true, "pre-release", text); !checked)
            return std::unexpected{checked.error()};
    }

    auto const core = split_dots(rest);
    if (core.size() != 3)
        return fail(fmt::format("invalid semantic version `{}`: expected major.minor.patch", text));
    auto major = parse_number(core[0], "major", text);
    if (!major)
        return std::unexpected{major.error()};
    auto minor = parse_number(core[1], "minor", text);
    if (!minor)
        return std::unexpected{minor.error()};
    auto patch = parse_number(core[2], "patch", text);
    if (!patch)
        return std::unexpected{patch.error()};
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

std::string SemVer::to_string() const
{
    std::string out = fmt::format("{}.{}.{}", major, minor, patch);
    if (!pre.empty())
        out += "-" + pre;
    if (!build.empty())
        out += "+" + build;
    return out;
}

std::strong_ordering operator<=>(SemVer const& a, SemVer const& b)
{
    if (auto c = a.major <=> b.major; c != 0)
        return c;
    if (auto c = a.minor <=> b.minor; c != 0)
        return c;
    if (auto c = a.patch <=> b.patch; c != 0)
        return c;
    // A version with a pre-release part is lower than the same version without one.
    if (a.pre.empty() != b.pre.empty())
        return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (!a.pre.empty())
        if (auto c = compare_identifier_lists(a.pre, b.pre); c != 0)
            return c;
    // Build metadata has no precedence in the standard; it only breaks ties here, so versions that
    // differ in it alone are not equal. No metadata sorts first.
    if (a.build.empty() != b.build.empty())
        return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
    if (!a.build.empty())
        return compare_identifier_lists(a.build, b.build);
    return std::strong_ordering::equal;
}

}  // namespace shell
