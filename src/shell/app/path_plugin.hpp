// The core "path" module: POSIX path arithmetic for pages and the user's standard folders.
#pragma once
#include <span>
#include <string>
#include <string_view>

#include "shell/app/application_handle.hpp"

namespace shell {

namespace posix_path {

// The last component, trailing slashes ignored; `ext` is cut off its end unless that is all of it.
std::string basename(std::string_view path, std::string_view ext = {});
// All but the last component, without trailing slashes: "." for none, "/" for the root.
std::string dirname(std::string_view path);
// The last component's extension from its last dot ("" when it has none or only a leading dot).
std::string extname(std::string_view path);
bool is_absolute(std::string_view path);
// Collapses repeated slashes, "." and ".." (never above the root); keeps one trailing slash.
std::string normalize(std::string_view path);
// The non-empty parts joined with "/" and normalized; "." when none.
std::string join(std::span<std::string const> parts);
// An absolute, normal path: the parts from the last absolute one on, against `cwd` if none is.
std::string resolve(std::span<std::string const> parts, std::string_view cwd);

}  // namespace posix_path

// The user's folders by the numbers pages send for them. The "App" ones are the program's own
// folder, named by its identifier, inside the matching user folder.
enum class UserFolder {
    Audio = 1,
    Cache = 2,
    Config = 3,
    Data = 4,
    LocalData = 5,
    Document = 6,
    Download = 7,
    Picture = 8,
    Video = 10,
    Temp = 12,
    AppConfig = 13,
    AppData = 14,
    AppLocalData = 15,
    AppCache = 16,
    Desktop = 18,
    Home = 21,
};

class PathPlugin final : public Plugin {
public:
    std::string_view name() const override { return "path"; }
    Result<void> initialize(ApplicationHandle const& app, JsonValue const& settings) override;
    std::optional<Result<JsonValue>> invoke(std::string_view command, JsonValue const& args,
                                            CommandCaller const& caller) override;

    // The folder itself; fails for a folder the desktop does not name (e.g. no music folder set up).
    Result<std::string> folder(UserFolder which) const;

private:
    Result<JsonValue> resolve_directory(JsonValue const& args) const;

    std::string m_identifier;
    PathService m_paths;
};

}  // namespace shell
