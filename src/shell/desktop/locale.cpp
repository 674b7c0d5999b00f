#include "shell/desktop/locale.hpp"

#include <cstdlib>
#include <string_view>

namespace shell {
namespace {

// "de_DE.UTF-8@euro" -> "de-DE". The C and POSIX locales name no language, so they give nothing.
std::optional<std::string> tag_from_locale_name(std::string_view name)
{
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX")
        return std::nullopt;
    std::string tag{name};
    for (char& c : tag)
        if (c == '_')
            c = '-';
    return tag;
}

}  // namespace

std::optional<std::string> current_locale()
{
    // The same precedence the C library uses for messages. The first variable that is set and not
    // empty decides, even when it names the C locale.
    for (char const* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        char const* value = std::getenv(variable);
        if (value && *value)
            return tag_from_locale_name(value);
    }
    return std::nullopt;
}

}  // namespace shell
