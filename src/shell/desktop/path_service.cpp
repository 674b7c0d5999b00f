// The user's standard folders, as the desktop's user-directory settings (user-dirs.dirs) name them.
//
// The settings file is read afresh on every call: GLib's own lookup caches the configuration folder
// for the life of the process and keeps a folder that has since been removed from the settings.
#include "shell/desktop/path_service.hpp"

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

// The folder of a line KEY="$HOME/rel" or KEY="/abs"; nothing for another key or another form.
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
    std::size_t const close = line.find('"');
    if (close == std::string_view::npos)
        return std::nullopt;
    std::string_view value = line.substr(0, close);

    std::string folder;
    if (value.starts_with("$HOME")) {
        std::string_view const rest = value.substr(5);
        if (!rest.empty() && !rest.starts_with('/'))
            return std::nullopt;
        folder = env_path("HOME").value_or("/").string();
        folder += rest;
    } else if (value.starts_with('/')) {
        folder = value;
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
