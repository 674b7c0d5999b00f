#include "shell/app/path_plugin.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fmt/format.h>
#include <vector>

namespace shell {

namespace posix_path {

namespace {

std::string_view without_trailing_slashes(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

// The components of `path` after "." and ".." are applied; ".." above the start is kept only for
// relative paths.
std::vector<std::string_view> normal_parts(std::string_view path, bool absolute)
{
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        std::size_t const slash = path.find('/');
        std::string_view const part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }
    return parts;
}

std::string joined(std::vector<std::string_view> const& parts)
{
    std::string out;
    for (auto part : parts) {
        if (!out.empty())
            out += '/';
        out += part;
    }
    return out;
}

}  // namespace

bool is_absolute(std::string_view path)
{
    return path.starts_with('/');
}

std::string basename(std::string_view path, std::string_view ext)
{
    path = without_trailing_slashes(path);
    if (path == "/")
        return {};
    std::size_t const slash = path.rfind('/');
    std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (!ext.empty() && base.size() > ext.size() && base.ends_with(ext))
        base.remove_suffix(ext.size());
    return std::string{base};
}

std::string dirname(std::string_view path)
{
    path = without_trailing_slashes(path);
    std::size_t const slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    std::string_view const parent = without_trailing_slashes(path.substr(0, slash));
    if (parent.empty() || parent == "/")
        return "/";
    return std::string{parent};
}

std::string extname(std::string_view path)
{
    std::string const base = basename(path);
    std::size_t const dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0 || base == "..")
        return {};
    return base.substr(dot);
}

std::string normalize(std::string_view path)
{
    if (path.empty())
        return ".";
    bool const absolute = is_absolute(path);
    bool const trailing = path.ends_with('/');
    std::string out = joined(normal_parts(path, absolute));
    if (out.empty())
        return absolute ? "/" : trailing ? "./" : ".";
    if (trailing)
        out += '/';
    return absolute ? "/" + out : out;
}

std::string join(std::span<std::string const> parts)
{
    std::string out;
    for (auto const& part : parts) {
        if (part.empty())
            continue;
        if (!out.empty())
            out += '/';
        out += part;
    }
    return out.empty() ? "." : normalize(out);
}

std::string resolve(std::span<std::string const> parts, std::string_view cwd)
{
    std::string path;
    for (auto part = parts.rbegin(); part != parts.rend() && !is_absolute(path); ++part) {
        if (part->empty())
            continue;
        path = path.empty() ? *part : *part + "/" + path;
    }
    if (!is_absolute(path))
        path = path.empty() ? std::string{cwd} : std::string{cwd} + "/" + path;
    return "/" + joined(normal_parts(path, true));
}

}  // namespace posix_path

namespace {

Result<std::string> path_arg(JsonValue const& args, char const* name)
{
    if (!args.is_object() || !args.contains(name) || !args[name].is_string())
        return fail(fmt::format("invalid args: missing string `{}`", name));
    return args[name].get<std::string>();
}

Result<std::vector<std::string>> paths_arg(JsonValue const& args)
{
    if (!args.is_object() || !args.contains("paths") || !args["paths"].is_array())
        return fail("invalid args: missing list of strings `paths`");
    std::vector<std::string> paths;
    for (auto const& part : args["paths"]) {
        if (!part.is_string())
            return fail("invalid args: missing list of strings `paths`");
        paths.push_back(part.get<std::string>());
    }
    return paths;
}

struct FolderName {
    std::string_view name;  // lower case, without separators
    UserFolder folder;
};

constexpr FolderName folder_names[] = {
    {"audio", UserFolder::Audio},       {"music", UserFolder::Audio},
    {"cache", UserFolder::Cache},       {"config", UserFolder::Config},
    {"data", UserFolder::Data},         {"localdata", UserFolder::LocalData},
    {"document", UserFolder::Document}, {"download", UserFolder::Download},
    {"picture", UserFolder::Picture},   {"video", UserFolder::Video},
    {"temp", UserFolder::Temp},         {"appconfig", UserFolder::AppConfig},
    {"appdata", UserFolder::AppData},   {"applocaldata", UserFolder::AppLocalData},
    {"appcache", UserFolder::AppCache}, {"desktop", UserFolder::Desktop},
    {"home", UserFolder::Home},
};

// A folder by number or by name; names ignore case, "_" and "-" ("appData", "app_data").
Result<UserFolder> folder_arg(JsonValue const& args)
{
    if (!args.is_object() || !args.contains("directory"))
        return fail("invalid args: missing `directory`");
    JsonValue const& directory = args["directory"];
    if (directory.is_number_integer()) {
        auto const number = directory.get<std::int64_t>();
        for (auto const& entry : folder_names)
            if (static_cast<std::int64_t>(entry.folder) == number)
                return entry.folder;
        return fail(fmt::format("unknown directory: {}", number));
    }
    if (directory.is_string()) {
        std::string const text = directory.get<std::string>();
        std::string key;
        for (char c : text)
            if (c != '_' && c != '-')
                key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (auto const& entry : folder_names)
            if (entry.name == key)
                return entry.folder;
        return fail(fmt::format("unknown directory: {}", text));
    }
    return fail("invalid args: `directory` must be a folder number or name");
}

Result<std::string> special_folder(GUserDirectory which)
{
    char const* folder = g_get_user_special_dir(which);
    if (!folder)
        return fail("unknown path", Error::Kind::NotFound);
    return std::string{folder};
}

}  // namespace

Result<void> PathPlugin::initialize(ApplicationHandle const& app, JsonValue const&)
{
    m_identifier = app.config().identifier;
    m_paths = app.paths();
    return {};
}

Result<std::string> PathPlugin::folder(UserFolder which) const
{
    auto in_own = [&](char const* base) { return posix_path::normalize(std::string{base} + "/" + m_identifier); };
    switch (which) {
    case UserFolder::Audio: return special_folder(G_USER_DIRECTORY_MUSIC);
    case UserFolder::Cache: return std::string{g_get_user_cache_dir()};
    case UserFolder::Config: return std::string{g_get_user_config_dir()};
    case UserFolder::Data:
    case UserFolder::LocalData: return std::string{g_get_user_data_dir()};
    case UserFolder::Document: return special_folder(G_USER_DIRECTORY_DOCUMENTS);
    case UserFolder::Download: {
        auto download = m_paths.download_dir();
        if (!download)
            return std::unexpected{download.error()};
        return download->string();
    }
    case UserFolder::Picture: return special_folder(G_USER_DIRECTORY_PICTURES);
    case UserFolder::Video: return special_folder(G_USER_DIRECTORY_VIDEOS);
    case UserFolder::Temp: return std::string{g_get_tmp_dir()};
    case UserFolder::AppConfig: return in_own(g_get_user_config_dir());
    case UserFolder::AppData:
    case UserFolder::AppLocalData: return in_own(g_get_user_data_dir());
    case UserFolder::AppCache: return in_own(g_get_user_cache_dir());
    case UserFolder::Desktop: return special_folder(G_USER_DIRECTORY_DESKTOP);
    case UserFolder::Home: return std::string{g_get_home_dir()};
    }
    return fail("unknown directory");
}

Result<JsonValue> PathPlugin::resolve_directory(JsonValue const& args) const
{
    auto which = folder_arg(args);
    if (!which)
        return std::unexpected{which.error()};
    auto base = folder(*which);
    if (!base)
        return std::unexpected{base.error()};
    if (!args.contains("path") || args["path"].is_null())
        return JsonValue(*base);
    auto path = path_arg(args, "path");
    if (!path)
        return std::unexpected{path.error()};
    std::string const parts[] = {*base, *path};
    return JsonValue(posix_path::join(parts));
}

std::optional<Result<JsonValue>> PathPlugin::invoke(std::string_view command, JsonValue const& args,
                                                    CommandCaller const&)
{
    if (command == "resolve_directory")
        return resolve_directory(args);
    if (command == "join" || command == "resolve") {
        auto paths = paths_arg(args);
        if (!paths)
            return std::unexpected{paths.error()};
        if (command == "join")
            return JsonValue(posix_path::join(*paths));
        std::error_code error;
        auto const cwd = std::filesystem::current_path(error);
        if (error)
            return fail(fmt::format("cannot find the current folder: {}", error.message()));
        return JsonValue(posix_path::resolve(*paths, cwd.string()));
    }
    if (command != "basename" && command != "dirname" && command != "extname" && command != "is_absolute" &&
        command != "normalize")
        return std::nullopt;
    auto path = path_arg(args, "path");
    if (!path)
        return std::unexpected{path.error()};
    if (command == "basename") {
        std::string ext;
        if (args.contains("ext") && !args["ext"].is_null()) {
            if (!args["ext"].is_string())
                return fail("invalid args: `ext` must be a string");
            ext = args["ext"].get<std::string>();
        }
        return JsonValue(posix_path::basename(*path, ext));
    }
    if (command == "dirname")
        return JsonValue(posix_path::dirname(*path));
    if (command == "extname")
        return JsonValue(posix_path::extname(*path));
    if (command == "is_absolute")
        return JsonValue(posix_path::is_absolute(*path));
    return JsonValue(posix_path::normalize(*path));
}

}  // namespace shell
