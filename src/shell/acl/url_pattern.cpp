#include "shell/acl/url_pattern.hpp"

#include <array>
#include <charconv>
#include <fmt/format.h>
#include <optional>

#include "shell/base/text_encoding.hpp"

namespace shell::acl {

namespace {

// One token of the pattern text: a plain character, an escaped one ("\x"), a "*" wildcard or a
// "?"/"+" modifier. Non-ASCII characters stay whole, so escapes take a full UTF-8 sequence.
struct Unit {
    enum class Kind { Char, Escaped, Asterisk, Modifier };
    Kind kind{Kind::Char};
    std::string value;
};
using Units = std::vector<Unit>;

struct SpecialScheme {
    std::string_view scheme;
    std::optional<std::uint16_t> default_port;
};
constexpr std::array<SpecialScheme, 6> kSpecialSchemes{
    {{"ftp", 21}, {"file", std::nullopt}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}}};

// A well-formed UTF-8 character stays whole; any other byte is a character of its own, so it never
// takes the delimiter after it with it.
std::size_t character_length(std::string_view text, std::size_t pos)
{
    auto const character = utf8_character_at(text, pos);
    return character ? character->length : 1;
}

bool is_ascii_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c)
{
    return c >= '0' && c <= '9';
}

// A ":" followed by a character that may start a name opens a named group. Every non-ASCII
// character is taken as a possible name start.
bool starts_name(std::string_view text, std::size_t pos)
{
    if (pos >= text.size())
        return false;
    char const c = text[pos];
    return is_ascii_alpha(c) || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

Result<Units> tokenize(std::string_view text)
{
    Units units;
    std::size_t i = 0;
    while (i < text.size()) {
        char const c = text[i];
        if (c == '\\') {
            if (i + 1 >= text.size()) {
                return fail("a trailing \"\\\" escapes nothing");
            }
            auto const length = character_length(text, i + 1);
            units.push_back({Unit::Kind::Escaped, std::string{text.substr(i + 1, length)}});
            i += 1 + length;
            continue;
        }
        if (c == '(' || c == ')' || c == '{' || c == '}') {
            return fail(fmt::format("groups (\"{}\") are not supported", c));
        }
        if (c == ':' && starts_name(text, i + 1)) {
            return fail("named groups (\":name\") are not supported");
        }
        if (c == '*') {
            units.push_back({Unit::Kind::Asterisk, "*"});
            ++i;
            continue;
        }
        if (c == '?' || c == '+') {
            units.push_back({Unit::Kind::Modifier, std::string(1, c)});
            ++i;
            continue;
        }
        auto const length = character_length(text, i);
        units.push_back({Unit::Kind::Char, std::string{text.substr(i, length)}});
        i += length;
    }
    return units;
}

// The pattern text split into its components, before compiling. Absent components are nullopt.
struct ParsedParts {
    Units protocol;
    std::optional<Units> hostname, port, pathname, search, hash;
};

class StructureParser {
public:
    explicit StructureParser(Units const& units) : m_units{units} {}

    Result<ParsedParts> parse()
    {
        ParsedParts parts;
        std::size_t suffix = 0;
        while (suffix < m_units.size() && !is_char(suffix, ":")) {
            ++suffix;
        }
        if (suffix == m_units.size()) {
            return fail("it gives no scheme (relative patterns are not supported)");
        }
        if (suffix == 0) {
            return fail("the scheme is empty");
        }
        parts.protocol.assign(m_units.begin(), m_units.begin() + static_cast<std::ptrdiff_t>(suffix));

        std::size_t i = suffix + 1;
        if (is_char(i, "/") && is_char(i + 1, "/")) {
            i += 2;
        } else if (!protocol_may_be_special(parts.protocol)) {
            return fail("it gives no \"//\" and host after a non-special scheme (opaque paths are not supported)");
        }
        // User name and password are not supported: refuse an "@" before the host ends.
        for (std::size_t k = i; k < m_units.size(); ++k) {
            if (is_char(k, "/") || is_search_prefix(k) || is_char(k, "#"))
                break;
            if (is_char(k, "@")) {
                return fail("user names and passwords are not supported");
            }
        }

        enum class State { Hostname, Port, Pathname, Search, Hash };
        State state = State::Hostname;
        std::size_t start = i;
        int bracket_depth = 0;
        auto finish = [&](std::size_t end) {
            Units part(m_units.begin() + static_cast<std::ptrdiff_t>(start),
                       m_units.begin() + static_cast<std::ptrdiff_t>(end));
            switch (state) {
            case State::Hostname: parts.hostname = std::move(part); break;
            case State::Port: parts.port = std::move(part); break;
            case State::Pathname: parts.pathname = std::move(part); break;
            case State::Search: parts.search = std::move(part); break;
            case State::Hash: parts.hash = std::move(part); break;
            }
        };
        auto change = [&](State next, std::size_t at, std::size_t skip) {
            finish(at);
            // A search or hash after the authority implies the root path (or empty for others).
            if ((next == State::Search || next == State::Hash) && !parts.pathname) {
                parts.pathname = protocol_may_be_special(parts.protocol) ? Units{{Unit::Kind::Char, "/"}} : Units{};
            }
            if (next == State::Hash && !parts.search) {
                parts.search = Units{};
            }
            state = next;
            start = at + skip;
        };
        for (std::size_t k = i; k < m_units.size(); ++k) {
            switch (state) {
            case State::Hostname:
                if (is_char(k, "[")) {
                    ++bracket_depth;
                } else if (is_char(k, "]")) {
                    if (bracket_depth > 0)
                        --bracket_depth;
                } else if (bracket_depth == 0 && is_char(k, ":")) {
                    change(State::Port, k, 1);
                } else if (is_char(k, "/")) {
                    change(State::Pathname, k, 0);
                } else if (is_search_prefix(k)) {
                    change(State::Search, k, 1);
                } else if (is_char(k, "#")) {
                    change(State::Hash, k, 1);
                }
                break;
            case State::Port:
                if (is_char(k, "/")) {
                    change(State::Pathname, k, 0);
                } else if (is_search_prefix(k)) {
                    change(State::Search, k, 1);
                } else if (is_char(k, "#")) {
                    change(State::Hash, k, 1);
                }
                break;
            case State::Pathname:
                if (is_search_prefix(k)) {
                    change(State::Search, k, 1);
                } else if (is_char(k, "#")) {
                    change(State::Hash, k, 1);
                }
                break;
            case State::Search:
                if (is_char(k, "#")) {
                    change(State::Hash, k, 1);
                }
                break;
            case State::Hash: break;
            }
        }
        finish(m_units.size());
        // A host without a port stands for the scheme's default port only.
        if (!parts.port) {
            parts.port = Units{};
        }
        return parts;
    }

    static bool protocol_may_be_special(Units const& protocol)
    {
        if (protocol.size() == 1 && protocol[0].kind == Unit::Kind::Asterisk)
            return true;
        std::string literal;
        for (auto const& unit : protocol) {
            if (unit.kind == Unit::Kind::Asterisk || unit.kind == Unit::Kind::Modifier)
                return true;
            for (char c : unit.value)
                literal += static_cast<char>(is_ascii_alpha(c) ? (c | 0x20) : c);
        }
        for (auto const& special : kSpecialSchemes) {
            if (special.scheme == literal)
                return true;
        }
        return false;
    }

private:
    bool is_char(std::size_t k, std::string_view value) const
    {
        return k < m_units.size() && (m_units[k].kind == Unit::Kind::Char || m_units[k].kind == Unit::Kind::Escaped) &&
               m_units[k].value == value;
    }

    // "?" starts the search unless it follows a wildcard, where it is a modifier.
    bool is_search_prefix(std::size_t k) const
    {
        if (is_char(k, "?"))
            return true;
        if (k >= m_units.size() || m_units[k].kind != Unit::Kind::Modifier || m_units[k].value != "?")
            return false;
        return k == 0 || m_units[k - 1].kind != Unit::Kind::Asterisk;
    }

    Units const& m_units;
};

std::string raw_text(Units const& units)
{
    std::string text;
    for (auto const& unit : units) {
        if (unit.kind == Unit::Kind::Escaped)
            text += '\\';
        text += unit.value;
    }
    return text;
}

// Turns one component's units into pieces, refusing what the supported form lacks.
Result<UrlPattern::Component> to_pieces(Units const& units, std::string_view component)
{
    UrlPattern::Component pieces;
    for (std::size_t k = 0; k < units.size(); ++k) {
        auto const& unit = units[k];
        switch (unit.kind) {
        case Unit::Kind::Modifier:
            return fail(fmt::format("the {} uses the modifier \"{}\", which is not supported", component, unit.value));
        case Unit::Kind::Asterisk:
            if (k + 1 < units.size() && units[k + 1].kind == Unit::Kind::Asterisk) {
                return fail(fmt::format("the {} uses the modifier \"*\", which is not supported", component));
            }
            pieces.push_back({true, {}});
            break;
        case Unit::Kind::Char:
            if (unit.value == ":") {
                return fail(fmt::format("the {} holds an unescaped \":\"", component));
            }
            [[fallthrough]];
        case Unit::Kind::Escaped:
            if (pieces.empty() || pieces.back().wildcard) {
                pieces.push_back({false, {}});
            }
            pieces.back().literal += unit.value;
            break;
        }
    }
    return pieces;
}

bool is_all_literal(UrlPattern::Component const& pieces)
{
    return pieces.empty() || (pieces.size() == 1 && !pieces[0].wildcard);
}

std::string literal_of(UrlPattern::Component const& pieces)
{
    return pieces.empty() ? std::string{} : pieces[0].literal;
}

std::optional<SpecialScheme> special_scheme(UrlPattern::Component const& protocol)
{
    if (!is_all_literal(protocol))
        return std::nullopt;
    auto const scheme = literal_of(protocol);
    for (auto const& special : kSpecialSchemes) {
        if (special.scheme == scheme)
            return special;
    }
    return std::nullopt;
}

Result<void> canonicalize_protocol(UrlPattern::Component& pieces)
{
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        auto& piece = pieces[k];
        if (piece.wildcard)
            continue;
        for (char& c : piece.literal) {
            if (is_ascii_alpha(c)) {
                c = static_cast<char>(c | 0x20);
            } else if (!(is_ascii_digit(c) || c == '+' || c == '-' || c == '.')) {
                return fail(fmt::format("the scheme holds the character \"{}\"", c));
            }
        }
        if (k == 0 && !is_ascii_alpha(piece.literal.front())) {
            return fail("the scheme does not start with a letter");
        }
    }
    return {};
}

// Host text that reads the same before and after host parsing: lower-case letters, digits,
// "-" and ".", and no IDNA prefix.
bool is_plain_host_text(std::string_view text)
{
    for (char c : text) {
        if (!((c >= 'a' && c <= 'z') || is_ascii_digit(c) || c == '-' || c == '.'))
            return false;
    }
    return text.find("xn--") == std::string_view::npos;
}

Result<void> canonicalize_hostname(UrlPattern::Component& pieces, UrlPattern::Component const& protocol)
{
    if (pieces.empty())
        return {};
    if (!is_all_literal(pieces) || !is_all_literal(protocol)) {
        // With wildcards each literal run would be host-parsed on its own; keep to runs that
        // host parsing leaves as they are.
        for (auto const& piece : pieces) {
            if (!piece.wildcard && !is_plain_host_text(piece.literal)) {
                return fail(fmt::format("the host part \"{}\" beside a wildcard is not plain lower-case host text",
                                        piece.literal));
            }
        }
        return {};
    }
    auto const host = literal_of(pieces);
    bool bracketed = false;
    for (char c : host) {
        if (c == '[')
            bracketed = true;
        if (c == ']')
            bracketed = false;
        auto const byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == '/' || c == '?' || c == '#' || c == '\\' || c == '@' ||
            (c == ':' && !bracketed)) {
            return fail(fmt::format("the host \"{}\" is not a valid host", host));
        }
    }
    auto const parsed = ParsedUrl::parse(fmt::format("{}://{}/", literal_of(protocol), host));
    if (!parsed || !parsed->host()) {
        return fail(fmt::format("the host \"{}\" is not a valid host", host));
    }
    pieces[0].literal = std::string{*parsed->host()};
    return {};
}

Result<void> canonicalize_port(UrlPattern::Component& pieces, UrlPattern::Component const& protocol)
{
    if (pieces.empty() || (pieces.size() == 1 && pieces[0].wildcard))
        return {};
    if (!is_all_literal(pieces)) {
        return fail("a port may only be digits or \"*\"");
    }
    auto const digits = literal_of(pieces);
    unsigned value = 0;
    auto const [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size() || !is_ascii_digit(digits.front()) ||
        value > 65535) {
        return fail(fmt::format("the port \"{}\" is not a number from 0 to 65535", digits));
    }
    auto const special = special_scheme(protocol);
    if (special && special->default_port && *special->default_port == value) {
        // A URL never shows its scheme's default port.
        pieces.clear();
        return {};
    }
    pieces[0].literal = std::to_string(value);
    return {};
}

// Literal runs may only hold characters that URL parsing keeps as they are in that component.
Result<void> check_literal_chars(UrlPattern::Component const& pieces, std::string_view component,
                                 std::string_view refused)
{
    for (auto const& piece : pieces) {
        for (char c : piece.literal) {
            auto const byte = static_cast<unsigned char>(c);
            if (byte <= 0x20 || byte >= 0x7F || refused.find(c) != std::string_view::npos) {
                return fail(
                    fmt::format("the {} holds a character that would be percent-encoded or changed", component));
            }
        }
    }
    return {};
}

bool is_dot_segment(std::string_view segment)
{
    return segment == "." || segment == ".." || segment == "%2e" || segment == "%2E" || segment == ".%2e" ||
           segment == ".%2E" || segment == "%2e." || segment == "%2E." || segment == "%2e%2e" || segment == "%2E%2E" ||
           segment == "%2e%2E" || segment == "%2E%2e";
}

Result<void> check_pathname(UrlPattern::Component const& pieces)
{
    if (auto checked = check_literal_chars(pieces, "pathname", "\"#<>?`{}\\"); !checked)
        return checked;
    for (auto const& piece : pieces) {
        std::string_view rest = piece.literal;
        while (true) {
            auto const slash = rest.find('/');
            if (is_dot_segment(rest.substr(0, slash))) {
                return fail("the pathname holds a \".\" or \"..\" segment");
            }
            if (slash == std::string_view::npos)
                break;
            rest.remove_prefix(slash + 1);
        }
    }
    return {};
}

bool matches_component(UrlPattern::Component const& pieces, std::string_view value)
{
    // Literal runs and "*" wildcards: the usual backtracking to the last wildcard.
    std::size_t piece = 0;
    std::size_t pos = 0;
    std::optional<std::size_t> star_piece;
    std::size_t star_pos = 0;
    while (true) {
        if (piece < pieces.size() && pieces[piece].wildcard) {
            star_piece = piece++;
            star_pos = pos;
            continue;
        }
        if (piece < pieces.size() && value.substr(pos).starts_with(pieces[piece].literal)) {
            pos += pieces[piece].literal.size();
            ++piece;
            continue;
        }
        if (piece == pieces.size() && pos == value.size())
            return true;
        if (!star_piece || star_pos >= value.size())
            return false;
        // Let the last wildcard take one more character and retry from there.
        piece = *star_piece + 1;
        pos = ++star_pos;
    }
}

}  // namespace

Result<UrlPattern> UrlPattern::compile(std::string_view constructor_string, Defaults defaults)
{
    auto refuse = [&](Error const& reason) {
        return fail(fmt::format("invalid URL pattern \"{}\": {}", constructor_string, reason.text()));
    };
    auto units = tokenize(constructor_string);
    if (!units)
        return refuse(units.error());
    auto parts = StructureParser{*units}.parse();
    if (!parts)
        return refuse(parts.error());

    Units const any{{Unit::Kind::Asterisk, "*"}};
    if (defaults == Defaults::AnyPathSearchHash) {
        if (!parts->search || parts->search->empty())
            parts->search = any;
        if (!parts->hash || parts->hash->empty())
            parts->hash = any;
        if (!parts->pathname || parts->pathname->empty() || raw_text(*parts->pathname) == "/")
            parts->pathname = any;
    }

    UrlPattern pattern;
    pattern.m_text = std::string{constructor_string};
    struct Target {
        std::optional<Units> const* source;
        Component* out;
        std::string_view name;
    };
    std::optional<Units> const protocol_units{parts->protocol};
    std::optional<Units> const any_units{any};
    Target const targets[] = {
        {&protocol_units, &pattern.m_protocol, "scheme"}, {&any_units, &pattern.m_username, "user name"},
        {&any_units, &pattern.m_password, "password"},    {&parts->hostname, &pattern.m_hostname, "host"},
        {&parts->port, &pattern.m_port, "port"},          {&parts->pathname, &pattern.m_pathname, "pathname"},
        {&parts->search, &pattern.m_search, "search"},    {&parts->hash, &pattern.m_hash, "hash"},
    };
    for (auto const& target : targets) {
        auto pieces = to_pieces(target.source->has_value() ? **target.source : any, target.name);
        if (!pieces)
            return refuse(pieces.error());
        *target.out = std::move(*pieces);
    }

    if (auto r = canonicalize_protocol(pattern.m_protocol); !r)
        return refuse(r.error());
    if (auto r = canonicalize_hostname(pattern.m_hostname, pattern.m_protocol); !r)
        return refuse(r.error());
    if (auto r = canonicalize_port(pattern.m_port, pattern.m_protocol); !r)
        return refuse(r.error());
    if (auto r = check_pathname(pattern.m_pathname); !r)
        return refuse(r.error());
    if (auto r = check_literal_chars(pattern.m_search, "search", "\"#<>'"); !r)
        return refuse(r.error());
    if (auto r = check_literal_chars(pattern.m_hash, "hash", "\"<>`"); !r)
        return refuse(r.error());
    return pattern;
}

bool UrlPattern::matches(ParsedUrl const& url) const
{
    auto const port = url.port() ? std::to_string(*url.port()) : std::string{};
    return matches_component(m_protocol, url.scheme()) && matches_component(m_username, url.username()) &&
           matches_component(m_password, url.password()) &&
           matches_component(m_hostname, url.host().value_or(std::string_view{})) && matches_component(m_port, port) &&
           matches_component(m_pathname, url.path()) &&
           matches_component(m_search, url.query().value_or(std::string_view{})) &&
           matches_component(m_hash, url.fragment().value_or(std::string_view{}));
}

bool UrlPattern::matches(std::string_view url) const
{
    auto const parsed = ParsedUrl::parse(url);
    return parsed && matches(*parsed);
}

}  // namespace shell::acl
