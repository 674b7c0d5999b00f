// Validation of the "zorvel-navigation" section. It is strict: both fields are required and the first
// fault stops start-up, so the texts name exactly what is wrong.
#include "lib/navigation_guard.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context/build_constants.hpp"
#include "shell/base/text_encoding.hpp"

namespace {

constexpr std::string_view kSectionKey = "zorvel-navigation";
constexpr std::string_view kNotAString = "guardedDomain must be a string";
constexpr std::string_view kNotHostStrings = "allow must be an array of host strings";
constexpr std::string_view kEmptyAllow = "allow must list at least the app's own origin host";

std::unexpected<shell::Error> section_fault(std::string_view fault)
{
    return shell::fail(fmt::format("plugins.{}: {}", kSectionKey, fault));
}

// Characters that would vanish or mislead in a one-line message: controls, format characters,
// unassigned and private-use code points, white space other than the blank, and combining marks.
bool prints(char32_t c)
{
    if (c == U' ')
        return true;
    auto const uc = static_cast<UChar32>(c);
    if (!u_isprint(uc) || u_isUWhiteSpace(uc))
        return false;
    return (U_GET_GC_MASK(uc) & U_GC_M_MASK) == 0;
}

// The value between double quotes with backslash escapes, so blanks, controls and look-alike
// characters in a configured text stay visible. Each byte that is not part of well-formed UTF-8 is
// written as \u{fffd}.
std::string quoted_value(std::string_view text)
{
    std::string out = "\"";
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto const character = shell::utf8_character_at(text, pos);
        if (!character) {
            out += "\\u{fffd}";
            ++pos;
            continue;
        }
        auto const [c, length] = *character;
        switch (c) {
        case U'\\': out += "\\\\"; break;
        case U'"': out += "\\\""; break;
        case U'\t': out += "\\t"; break;
        case U'\r': out += "\\r"; break;
        case U'\n': out += "\\n"; break;
        case U'\0': out += "\\0"; break;
        default:
            if (prints(c))
                out.append(text.substr(pos, length));
            else
                out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        }
        pos += length;
    }
    out += '"';
    return out;
}

bool is_plain_domain(std::string_view domain)
{
    return !domain.empty() && domain.front() != '.' && domain.front() != '*' &&
           domain.find('.') != std::string_view::npos;
}

// The pattern for one allow entry, or nothing when the entry is refused.
std::optional<navigation::HostPattern> allow_pattern(std::string_view entry, std::string_view domain)
{
    navigation::HostPattern pattern =
        entry.starts_with("*.") ? navigation::HostPattern::wildcard(navigation::normalize_host(entry.substr(2)))
                                : navigation::HostPattern::exact(navigation::normalize_host(entry));
    std::string_view const text = pattern.text;
    if (text.empty() || text.find('*') != std::string_view::npos)
        return std::nullopt;
    if (text != domain && !navigation::is_strict_subdomain(text, domain))
        return std::nullopt;
    return pattern;
}

}  // namespace

shell::Result<std::optional<navigation::NavigationGuard>> navigation_guard(shell::PluginSettings const& settings)
{
    auto const section_it = settings.find(std::string{kSectionKey});
    if (section_it == settings.end())
        return std::optional<navigation::NavigationGuard>{};
    shell::JsonValue const& section = section_it->second;

    if (!section.is_object())
        return section_fault(kNotAString);
    auto const domain_it = section.find("guardedDomain");
    if (domain_it == section.end() || !domain_it->is_string())
        return section_fault(kNotAString);

    auto const allow_it = section.find("allow");
    if (allow_it == section.end() || !allow_it->is_array())
        return section_fault(kNotHostStrings);
    // Every element is checked for its type before any is interpreted.
    for (shell::JsonValue const& element : *allow_it) {
        if (!element.is_string())
            return section_fault(kNotHostStrings);
    }

    std::string domain = navigation::normalize_host(domain_it->get_ref<std::string const&>());
    if (!is_plain_domain(domain)) {
        return section_fault(fmt::format("guardedDomain must be a plain domain like \"{}\", got {}",
                                         build_constants::service_domain, quoted_value(domain)));
    }

    if (allow_it->empty())
        return section_fault(kEmptyAllow);

    std::vector<navigation::HostPattern> patterns;
    patterns.reserve(allow_it->size());
    for (shell::JsonValue const& element : *allow_it) {
        std::string const& entry = element.get_ref<std::string const&>();
        std::optional<navigation::HostPattern> pattern = allow_pattern(entry, domain);
        if (!pattern) {
            return section_fault(fmt::format("allow entry {} is not a host or *.subdomain pattern inside {}",
                                             quoted_value(entry), quoted_value(domain)));
        }
        patterns.push_back(std::move(*pattern));
    }

    return navigation::NavigationGuard{std::move(domain), std::move(patterns)};
}
