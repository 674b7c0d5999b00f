// Glob patterns over labels ("*", "?", bracket classes), matched against the whole text.
#pragma once
#include <string>
#include <string_view>

#include "shell/base/result.hpp"

namespace shell::acl {

class GlobPattern {
public:
    // Fails on a pattern that the matcher would not read as written: an unterminated bracket
    // expression, an unknown or unsupported "[:...:]", "[=...=]" or "[. .]" item, a trailing
    // backslash, or a NUL byte.
    static Result<GlobPattern> compile(std::string_view pattern);

    // The whole text against the whole pattern, case-sensitive; "*" also matches "/".
    bool matches(std::string_view text) const;

    std::string const& text() const { return m_text; }

private:
    explicit GlobPattern(std::string text) : m_text{std::move(text)} {}
    std::string m_text;
};

}  // namespace shell::acl
