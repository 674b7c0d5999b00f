// What a folder holds for the update tests: the names in it, and the files of this process that are
// open in it (an update package without a name shows only there).
#pragma once
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace update_test {

// The names in `folder`, sorted.
inline std::vector<std::string> names_in(std::filesystem::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What the descriptors of this process that lead into `folder` name ("#1234 (deleted)" for a file
// without a name).
inline std::vector<std::string> open_files_in(std::filesystem::path const& folder)
{
    std::string const prefix = folder.string() + "/";
    std::vector<std::string> open;
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        auto const target = std::filesystem::read_symlink(entry.path(), unreadable).string();
        if (!unreadable && target.starts_with(prefix))
            open.push_back(target.substr(prefix.size()));
    }
    return open;
}

}  // namespace update_test
