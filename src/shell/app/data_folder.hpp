// The program's data folder: the pages' stores, and beside them, under names that no store can take,
// the webview's own data and the lock that instances of the program take around a store's save.
#pragma once
#include <filesystem>
#include <string_view>

namespace shell {

inline constexpr std::string_view WEBVIEW_DATA_FOLDER = "webview";
inline constexpr std::string_view STORE_LOCK_FILE = ".store-lock";

// True when a store path starting with this name would reach the program's own files.
bool is_reserved_data_name(std::string_view first_component);

// Moves what the webview kept directly in the data folder, from before it had a folder of its own, into
// WEBVIEW_DATA_FOLDER; does nothing once that folder exists. Only the names the webview gives its data
// move, and only folders, so the pages' stores stay where they are.
void move_webview_data(std::filesystem::path const& data_dir);

}  // namespace shell
