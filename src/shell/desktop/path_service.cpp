// The user's standard folders, as the desktop's user-directory settings (user-dirs.dirs) name them.
//
// The settings file is read afresh on every call: GLib's own lookup caches the configuration folder
// for the life of the process and keeps a folder that has since been removed from the settings.
#include "shell/desktop/path_service.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

namespace {

std::optional<std::filesystem::path> env_path(char const* name)
{
    char const* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::filesystem::path{value};
}

std::filesystem::path settings_file()
{
    if (auto config = env_path("XDG_CONFIG_HOME"); config && config->is_absolute())
        return *config / "user-dirs.dirs";
    return env_path("HOME").value_or("/") / ".config" / "user-dirs.dirs";
}

std::string_view skip_blanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

// The folder of a line KEY="$HOME/rel" or KEY="/abs"; nothing for another key or another form. The
// file is made to be sourced by a shell, so the value is read as a shell reads a double-quoted word:
// \" \\ \$ \` stand for the character, a backslash before anything else for itself, and an unescaped
// $ or ` (an expansion, other than the leading $HOME) makes the line unusable, as does any text but a
// comment after the closing quote.
std::optional<std::filesystem::path> folder_of_line(std::string_view line, std::string_view key)
{
    line = skip_blanks(line);
    if (!line.starts_with(key))
        return std::nullopt;
    line = skip_blanks(line.substr(key.size()));
    if (!line.starts_with('='))
        return std::nullopt;
    line = skip_blanks(line.substr(1));
    if (!line.starts_with('"'))
        return std::nullopt;
    line.remove_prefix(1);
    bool const home_relative = line.starts_with("$HOME");
    if (home_relative)
        line.remove_prefix(5);

    std::string value;
    bool closed = false;
    while (!line.empty() && !closed) {
        char const c = line.front();
        line.remove_prefix(1);
        if (c == '"') {
            closed = true;
        } else if (c == '$' || c == '`' || c == '\0') {
            return std::nullopt;
        } else if (c == '\\' && !line.empty() &&
                   std::string_view{"\"\\$`"}.find(line.front()) != std::string_view::npos) {
            value += line.front();
            line.remove_prefix(1);
        } else {
            value += c;
        }
    }
    if (!closed)
        return std::nullopt;
    line = line.substr(std::min(line.find_first_not_of(" \t\r"), line.size()));
    if (!line.empty() && !line.starts_with('#'))
        return std::nullopt;

    std::string folder;
    if (home_relative) {
        if (!value.empty() && !value.starts_with('/'))
            return std::nullopt;
        folder = env_path("HOME").value_or("/").string();
        folder += value;
    } else if (value.starts_with('/')) {
        folder = std::move(value);
    } else {
        return std::nullopt;
    }
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return std::filesystem::path{folder};
}

}  // namespace

Result<std::filesystem::path> PathService::download_dir() const
{
    std::ifstream settings{settings_file()};
    std::optional<std::filesystem::path> found;
    for (std::string line; std::getline(settings, line);) {
        // A later line for the same folder wins, as with the desktop's own reader.
        if (auto folder = folder_of_line(line, "XDG_DOWNLOAD_DIR"))
            found = std::move(folder);
    }
    if (!found)
        return fail("unknown path", Error::Kind::NotFound);
    return *found;
}

}  // namespace shell
