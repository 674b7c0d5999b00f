#include "shell/acl/glob_pattern.hpp"

#include <fnmatch.h>

#include <array>
#include <fmt/format.h>

namespace shell::acl {

namespace {

constexpr std::array<std::string_view, 12> kCharacterClasses{"alnum", "alpha", "blank", "cntrl", "digit", "graph",
                                                             "lower", "print", "punct", "space", "upper", "xdigit"};

bool is_known_class(std::string_view name)
{
    for (auto known : kCharacterClasses) {
        if (known == name) {
            return true;
        }
    }
    return false;
}

// Checks the bracket expression that opens at `open` and returns the index just past its "]".
Result<std::size_t> check_bracket(std::string_view pattern, std::size_t open)
{
    auto unterminated = [&] {
        return fail(fmt::format("invalid glob pattern \"{}\": unterminated bracket at offset {}", pattern, open));
    };
    std::size_t i = open + 1;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
        ++i;
    }
    // A "]" first in the class is a member, not the end.
    if (i < pattern.size() && pattern[i] == ']') {
        ++i;
    }
    while (i < pattern.size()) {
        char const c = pattern[i];
        if (c == ']') {
            return i + 1;
        }
        if (c == '\\') {
            if (i + 1 >= pattern.size()) {
                return unterminated();
            }
            i += 2;
            continue;
        }
        if (c == '[' && i + 1 < pattern.size() &&
            (pattern[i + 1] == ':' || pattern[i + 1] == '=' || pattern[i + 1] == '.')) {
            char const kind = pattern[i + 1];
            auto const close = pattern.find(std::string{kind, ']'}, i + 2);
            if (close == std::string_view::npos) {
                return unterminated();
            }
            if (kind != ':') {
                return fail(fmt::format("invalid glob pattern \"{}\": \"[{}\" items are not supported", pattern, kind));
            }
            auto const name = pattern.substr(i + 2, close - (i + 2));
            if (!is_known_class(name)) {
                return fail(fmt::format("invalid glob pattern \"{}\": unknown character class \"{}\"", pattern, name));
            }
            i = close + 2;
            continue;
        }
        ++i;
    }
    return unterminated();
}

}  // namespace

Result<GlobPattern> GlobPattern::compile(std::string_view pattern)
{
    if (pattern.find('\0') != std::string_view::npos) {
        return fail("invalid glob pattern: it holds a NUL byte");
    }
    std::size_t i = 0;
    while (i < pattern.size()) {
        char const c = pattern[i];
        if (c == '\\') {
            if (i + 1 >= pattern.size()) {
                return fail(fmt::format("invalid glob pattern \"{}\": trailing backslash", pattern));
            }
            i += 2;
        } else if (c == '[') {
            auto const next = check_bracket(pattern, i);
            if (!next) {
                return std::unexpected{next.error()};
            }
            i = *next;
        } else {
            ++i;
        }
    }
    return GlobPattern{std::string{pattern}};
}

bool GlobPattern::matches(std::string_view text) const
{
    // fnmatch reads C strings: a text with a NUL byte cannot be tested and so does not match.
    if (text.find('\0') != std::string_view::npos) {
        return false;
    }
    return ::fnmatch(m_text.c_str(), std::string{text}.c_str(), 0) == 0;
}

}  // namespace shell::acl
