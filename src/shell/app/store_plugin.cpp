#include "shell/app/store_plugin.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <utility>
#include <string_view>
#include <vector>

#include "shell/app/bridge_limits.hpp"
#include "shell/base/file_io.hpp"
#include "shell/base/json_bounded.hpp"

namespace shell {

namespace fs = std::filesystem;

namespace {

// Values come from pages within the bridge's nesting limit, one level inside the store's object.
constexpr std::size_t STORE_MAX_DEPTH = BRIDGE_LIMITS.max_depth;
// A temporary file of a save that is older than this was left by a program that ended while saving.
constexpr auto STALE_TEMPORARY_AGE = std::chrono::minutes{10};

// Removes the temporary files that saves of `file` left behind, which are old enough that no save of
// another instance of the program can still be writing them.
void remove_stale_temporary_files(fs::path const& file)
{
    std::string const pattern = temporary_file_name(file.filename().string());
    std::string_view const stem = std::string_view{pattern}.substr(0, pattern.size() - TEMPORARY_NAME_RANDOM);
    auto const stale_before = fs::file_time_type::clock::now() - STALE_TEMPORARY_AGE;
    std::error_code error;
    for (auto const& entry : fs::directory_iterator{file.parent_path(), error}) {
        std::string const name = entry.path().filename().string();
        if (name.size() != pattern.size() || !name.starts_with(stem))
            continue;
        if (!std::ranges::all_of(name.substr(stem.size()), [](unsigned char c) { return std::isalnum(c); }))
            continue;
        std::error_code ignored;
        if (entry.is_regular_file(ignored) && entry.last_write_time(ignored) < stale_before)
            fs::remove(entry.path(), ignored);
    }
}

// The page's name of a store as a normal path relative to the data folder. Only plain relative names
// are taken: nothing absolute, no "..", and it has to name a file rather than the folder.
Result<std::string> relative_store_path(JsonValue const& args)
{
    if (!args.is_object() || !args.contains("path") || !args["path"].is_string())
        return fail("invalid args: missing string `path`");
    std::string const text = args["path"].get<std::string>();
    if (text.empty())
        return fail("store path is empty");
    if (text.find('\0') != std::string::npos)
        return fail("store path contains a NUL character");
    fs::path const path{text};
    if (path.is_absolute())
        return fail(fmt::format("store path must be relative to the data folder: {}", text));
    for (auto const& part : path)
        if (part == "..")
            return fail(fmt::format("store path must stay inside the data folder: {}", text));
    fs::path const normal = path.lexically_normal();
    if (normal.empty() || !normal.has_filename() || normal.filename() == ".")
        return fail(fmt::format("store path must name a file: {}", text));
    // Every folder's name, and the file's name with the temporary file saved beside it, must fit.
    bool fits = temporary_file_name(normal.filename().string()).size() <= MAX_FILE_NAME_BYTES;
    for (auto const& part : normal)
        fits = fits && part.string().size() <= MAX_FILE_NAME_BYTES;
    if (!fits)
        return fail(fmt::format("store path has a name longer than the file system allows: {}", text));
    return normal.string();
}

bool is_inside(fs::path const& path, fs::path const& root)
{
    auto [root_end, path_at] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return root_end == root.end() && path_at != path.end();
}

Result<std::string> key_arg(JsonValue const& args)
{
    if (!args.contains("key") || !args["key"].is_string())
        return fail("invalid args: missing string `key`");
    return args["key"].get<std::string>();
}

}  // namespace

Result<StorePlugin::ResourceId> resource_id_arg(JsonValue const& args)
{
    if (!args.is_object() || !args.contains("rid") || !args["rid"].is_number_integer() ||
        (!args["rid"].is_number_unsigned() && args["rid"].get<std::int64_t>() < 0))
        return fail("invalid args: missing number `rid`");
    return args["rid"].get<StorePlugin::ResourceId>();
}

Result<void> StorePlugin::initialize(ApplicationHandle const& app, JsonValue const&)
{
    if (m_data_dir.empty())
        m_data_dir = fs::path{g_get_user_data_dir()} / app.config().identifier;
    return {};
}

Result<void> StorePlugin::close(ResourceId rid)
{
    if (m_stores.erase(rid) == 0)
        return fail(fmt::format("no store is open under resource id {}", rid));
    return {};
}

Result<fs::path> StorePlugin::file_of(std::string const& relative) const
{
    std::error_code error;
    fs::path const root = fs::weakly_canonical(m_data_dir, error);
    if (error)
        return fail(fmt::format("cannot find the data folder {}: {}", m_data_dir.string(), error.message()));
    // Symbolic links are followed as far as they exist, so a link that leads out of the folder is caught.
    fs::path const file = fs::weakly_canonical(root / relative, error);
    if (error)
        return fail(fmt::format("cannot find store {}: {}", relative, error.message()));
    if (!is_inside(file, root))
        return fail(fmt::format("store path must stay inside the data folder: {}", relative));
    return file;
}

Result<std::optional<JsonValue>> StorePlugin::read(Store const& store, fs::path const& file) const
{
    std::error_code error;
    auto const status = fs::status(file, error);
    if (status.type() == fs::file_type::not_found)
        return std::optional<JsonValue>{};
    if (error)
        return fail(fmt::format("cannot read store {}: {}", store.path, error.message()));
    if (status.type() != fs::file_type::regular)
        return fail(fmt::format("store {} is not a file", store.path));
    std::ifstream in{file, std::ios::binary};
    std::string const text{std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
    if (in.bad() || !in.is_open())
        return fail(fmt::format("cannot read store {}", store.path));
    // Anyone may have written the file; its size is the disk's business, its nesting is ours.
    auto parsed = parse_json_bounded(text, {.max_bytes = text.size(), .max_depth = STORE_MAX_DEPTH});
    if (!parsed) {
        if (is_json_syntax_error(parsed.error()))
            return fail(fmt::format("store file {} is not valid JSON", store.path));
        return fail(fmt::format("store file {} cannot be read: {}", store.path, parsed.error().text()));
    }
    JsonValue content = std::move(*parsed);
    if (!content.is_object())
        return fail(fmt::format("store file {} does not hold a JSON object", store.path));
    return std::optional<JsonValue>{std::move(content)};
}

Result<void> StorePlugin::save(Store const& store) const
{
    auto file = file_of(store.path);
    if (!file)
        return std::unexpected{file.error()};
    std::error_code error;
    fs::create_directories(file->parent_path(), error);
    if (error)
        return fail(fmt::format("cannot save store {}: {}", store.path, error.message()));
    // The folders just made may have raced with a link put in their place: check again.
    auto checked = file_of(store.path);
    if (!checked)
        return std::unexpected{checked.error()};
    std::string content = store.data.dump(2, ' ', false, JsonValue::error_handler_t::replace);
    content += '\n';
    if (auto replaced = replace_file_atomically(*checked, content); !replaced)
        return fail(fmt::format("cannot save store {}: {}", store.path, replaced.error().text()));
    return {};
}

Result<JsonValue> StorePlugin::changed(Store const& store, JsonValue answer, std::function<void()> const& undo) const
{
    if (!store.auto_save)
        return answer;
    if (auto saved = save(store); !saved) {
        // What the page holds stays what the file holds.
        undo();
        return fail(saved.error().text() + "; the change was undone");
    }
    return answer;
}

Result<JsonValue> StorePlugin::load(JsonValue const& args)
{
    auto path = relative_store_path(args);
    if (!path)
        return std::unexpected{path.error()};
    if (auto open = open_store(*path))
        return JsonValue(*open);

    Store store{.path = *path};
    if (auto option = args.find("autoSave"); option != args.end() && !option->is_null()) {
        if (option->is_boolean())
            store.auto_save = option->get<bool>();
        else if (!option->is_number())
            return fail("invalid args: `autoSave` must be a boolean or a number of milliseconds");
    }
    if (auto option = args.find("defaults"); option != args.end() && !option->is_null()) {
        if (!option->is_object())
            return fail("invalid args: `defaults` must be an object");
        store.defaults = *option;
    }
    auto file = file_of(store.path);
    if (!file)
        return std::unexpected{file.error()};
    remove_stale_temporary_files(*file);
    auto content = read(store, *file);
    if (!content)
        return std::unexpected{content.error()};
    store.data = *content ? std::move(**content) : store.defaults.value_or(JsonValue::object());

    ResourceId const rid = m_next_rid++;
    m_stores.emplace(rid, std::move(store));
    return JsonValue(rid);
}

Result<JsonValue> StorePlugin::store_of_path(JsonValue const& args) const
{
    auto path = relative_store_path(args);
    if (!path)
        return std::unexpected{path.error()};
    if (auto open = open_store(*path))
        return JsonValue(*open);
    return JsonValue{};
}

std::optional<StorePlugin::ResourceId> StorePlugin::open_store(std::string const& path) const
{
    for (auto const& [rid, store] : m_stores)
        if (store.path == path)
            return rid;
    return std::nullopt;
}

Result<StorePlugin::Store*> StorePlugin::store_arg(JsonValue const& args)
{
    auto rid = resource_id_arg(args);
    if (!rid)
        return std::unexpected{rid.error()};
    auto found = m_stores.find(*rid);
    if (found == m_stores.end())
        return fail(fmt::format("no store is open under resource id {}", *rid));
    return &found->second;
}

std::optional<Result<JsonValue>> StorePlugin::invoke(std::string_view command, JsonValue const& args,
                                                     CommandCaller const&)
{
    if (command == "load")
        return load(args);
    if (command == "get_store")
        return store_of_path(args);

    static constexpr std::string_view store_commands[] = {"set",  "get",     "has",     "delete", "clear",
                                                          "reset", "keys",   "values",  "entries", "length",
                                                          "reload", "save"};
    if (std::find(std::begin(store_commands), std::end(store_commands), command) == std::end(store_commands))
        return std::nullopt;
    auto found = store_arg(args);
    if (!found)
        return std::unexpected{found.error()};
    Store& store = **found;
    JsonValue& data = store.data;

    if (command == "set" || command == "get" || command == "has" || command == "delete") {
        auto key = key_arg(args);
        if (!key)
            return std::unexpected{key.error()};
        if (command == "set") {
            // A value of `undefined` does not survive the trip from the page; it is kept as null.
            std::optional<JsonValue> before;
            if (auto entry = data.find(*key); entry != data.end())
                before = std::move(*entry);
            data[*key] = args.contains("value") ? args["value"] : JsonValue{};
            return changed(store, JsonValue{}, [&] {
                if (before)
                    data[*key] = std::move(*before);
                else
                    data.erase(*key);
            });
        }
        auto entry = data.find(*key);
        bool const exists = entry != data.end();
        if (command == "get")
            return JsonValue::array({exists ? *entry : JsonValue{}, exists});
        if (command == "has")
            return JsonValue(exists);
        if (!exists)
            return JsonValue(false);
        JsonValue removed = std::move(*entry);
        data.erase(entry);
        return changed(store, JsonValue(true), [&] { data[*key] = std::move(removed); });
    }
    if (command == "clear" || command == "reset") {
        JsonValue before = std::exchange(
            data, command == "clear" ? JsonValue::object() : store.defaults.value_or(JsonValue::object()));
        return changed(store, JsonValue{}, [&] { data = std::move(before); });
    }
    if (command == "keys" || command == "values" || command == "entries") {
        JsonValue list = JsonValue::array();
        for (auto const& [key, value] : data.items()) {
            if (command == "keys")
                list.push_back(key);
            else if (command == "values")
                list.push_back(value);
            else
                list.push_back(JsonValue::array({key, value}));
        }
        return list;
    }
    if (command == "length")
        return JsonValue(data.size());
    if (command == "reload") {
        auto file = file_of(store.path);
        if (!file)
            return std::unexpected{file.error()};
        auto content = read(store, *file);
        if (!content)
            return std::unexpected{content.error()};
        data = *content ? std::move(**content) : store.defaults.value_or(JsonValue::object());
        return JsonValue{};
    }
    // save
    if (auto saved = save(store); !saved)
        return std::unexpected{saved.error()};
    return JsonValue{};
}

}  // namespace shell
