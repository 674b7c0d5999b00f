#include "shell/app/data_folder.hpp"

#include <string>

namespace shell {

namespace fs = std::filesystem;

bool is_reserved_data_name(std::string_view first_component)
{
    return first_component == WEBVIEW_DATA_FOLDER || first_component == STORE_LOCK_FILE;
}

void move_webview_data(fs::path const& data_dir)
{
    // The folders the webview makes under its base data folder.
    static constexpr std::string_view webview_folders[] = {
        "localstorage",   "databases", "indexeddb",    "mediakeys", "itp",        "deviceidhashsalts",
        "serviceworkers", "storage",   "hsts-storage", "cookies",   "offlineweb", "resourceloadstatistics",
    };
    fs::path const target = data_dir / WEBVIEW_DATA_FOLDER;
    std::error_code error;
    if (fs::exists(fs::symlink_status(target, error)) || !fs::is_directory(data_dir, error))
        return;
    fs::create_directory(target, error);
    if (error)
        return;
    for (std::string_view name : webview_folders) {
        fs::path const old_place = data_dir / name;
        std::error_code ignored;
        // A link is left alone: it may lead anywhere.
        if (fs::is_directory(fs::symlink_status(old_place, ignored)))
            fs::rename(old_place, target / name, ignored);
    }
}

}  // namespace shell
