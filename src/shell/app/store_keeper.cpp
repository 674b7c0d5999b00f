#include "shell/app/store_keeper.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/app/data_folder.hpp"
#include "shell/app/store_file.hpp"
#include "shell/base/file_io.hpp"

namespace shell {

namespace fs = std::filesystem;

namespace {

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
    if (is_reserved_data_name(normal.begin()->string()))
        return fail(fmt::format("store path names the program's own data: {}", text));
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

Result<StoreKeeper::ResourceId> resource_id_arg(JsonValue const& args)
{
    if (!args.is_object() || !args.contains("rid") || !args["rid"].is_number_integer() ||
        (!args["rid"].is_number_unsigned() && args["rid"].get<std::int64_t>() < 0))
        return fail("invalid args: missing number `rid`");
    return args["rid"].get<StoreKeeper::ResourceId>();
}

namespace {

constexpr std::string_view STORE_COMMANDS[] = {"set",  "get",    "has",     "delete", "clear",  "reset",
                                               "keys", "values", "entries", "length", "reload", "save"};

}  // namespace

bool StoreKeeper::answers(std::string_view command)
{
    return command == "load" || command == "get_store" ||
           std::ranges::find(STORE_COMMANDS, command) != std::end(STORE_COMMANDS);
}

Result<void> StoreKeeper::close(ResourceId rid)
{
    auto found = m_stores.find(rid);
    if (found == m_stores.end())
        return fail(fmt::format("no store is open under resource id {}", rid));
    m_by_path.erase(found->second.path);
    m_stores.erase(found);
    return {};
}

Result<fs::path> StoreKeeper::file_of(std::string const& relative) const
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
    // A link inside the folder must not lead into the program's own files either.
    if (is_reserved_data_name(file.lexically_relative(root).begin()->string()))
        return fail(fmt::format("store path names the program's own data: {}", relative));
    return file;
}

Result<std::optional<JsonValue>> StoreKeeper::read(Store const& store, fs::path const& file) const
{
    std::error_code error;
    auto lock = StoreLock::acquire(fs::weakly_canonical(m_data_dir, error), StoreLock::Kind::Shared, m_stop);
    if (!lock)
        return fail(fmt::format("cannot read store {}: {}", store.path, lock.error().text()));
    return read_store_file(file, store.path);
}

Result<void> StoreKeeper::save(Store& store)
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
    fs::path const root = fs::weakly_canonical(m_data_dir, error);
    auto lock = StoreLock::acquire(root, StoreLock::Kind::Exclusive, m_stop);
    if (!lock)
        return fail(fmt::format("cannot save store {}: {}", store.path, lock.error().text()));

    // Another instance may have saved the file since this one read it: only this store's changes go
    // over what the file holds now.
    JsonValue content;
    if (store.replaced) {
        content = store.data;
    } else {
        auto on_disk = read_store_file(*checked, store.path);
        if (!on_disk)
            return fail(fmt::format("cannot save store {}: {}", store.path, on_disk.error().text()));
        if (!*on_disk) {
            content = store.data;
        } else {
            content = std::move(**on_disk);
            for (auto const& key : store.changed_keys) {
                if (auto entry = store.data.find(key); entry != store.data.end())
                    content[key] = *entry;
                else
                    content.erase(key);
            }
        }
    }
    std::string const text = store_file_text(content);
    if (text.size() > MAX_STORE_FILE_BYTES)
        return fail(store_size_refusal(store.path));
    if (auto replaced = replace_file_atomically(*checked, text); !replaced)
        return fail(fmt::format("cannot save store {}: {}", store.path, replaced.error().text()));
    store.data = std::move(content);
    store.changed_keys.clear();
    store.replaced = false;
    return {};
}

Result<JsonValue> StoreKeeper::changed(Store& store, JsonValue answer, std::function<void()> const& undo)
{
    Result<void> kept;
    if (store.auto_save)
        kept = save(store);
    else if (store_file_text(store.data).size() > MAX_STORE_FILE_BYTES)
        kept = fail(store_size_refusal(store.path));
    if (!kept) {
        // What the page holds stays what the file holds.
        undo();
        return fail(kept.error().text() + "; the change was undone");
    }
    return answer;
}

Result<JsonValue> StoreKeeper::load(JsonValue const& args)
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
    if (m_stores.size() >= MAX_OPEN_STORES)
        return fail(
            fmt::format("too many open stores (the limit is {}): close one to load {}", MAX_OPEN_STORES, store.path));
    auto file = file_of(store.path);
    if (!file)
        return std::unexpected{file.error()};
    remove_stale_temporary_files(*file);
    auto content = read(store, *file);
    if (!content)
        return std::unexpected{content.error()};
    store.data = *content ? std::move(**content) : store.defaults.value_or(JsonValue::object());

    ResourceId const rid = m_next_rid++;
    m_by_path.emplace(store.path, rid);
    m_stores.emplace(rid, std::move(store));
    return JsonValue(rid);
}

Result<JsonValue> StoreKeeper::store_of_path(JsonValue const& args) const
{
    auto path = relative_store_path(args);
    if (!path)
        return std::unexpected{path.error()};
    if (auto open = open_store(*path))
        return JsonValue(*open);
    return JsonValue{};
}

std::optional<StoreKeeper::ResourceId> StoreKeeper::open_store(std::string const& path) const
{
    auto found = m_by_path.find(path);
    if (found == m_by_path.end())
        return std::nullopt;
    return found->second;
}

Result<StoreKeeper::Store*> StoreKeeper::store_arg(JsonValue const& args)
{
    auto rid = resource_id_arg(args);
    if (!rid)
        return std::unexpected{rid.error()};
    auto found = m_stores.find(*rid);
    if (found == m_stores.end())
        return fail(fmt::format("no store is open under resource id {}", *rid));
    return &found->second;
}

std::optional<Result<JsonValue>> StoreKeeper::run(std::string_view command, JsonValue const& args)
{
    if (command == "load")
        return load(args);
    if (command == "get_store")
        return store_of_path(args);
    if (std::ranges::find(STORE_COMMANDS, command) == std::end(STORE_COMMANDS))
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
        if (command == "set" || command == "delete") {
            std::optional<JsonValue> before;
            if (auto entry = data.find(*key); entry != data.end())
                before = std::move(*entry);
            if (command == "delete" && !before)
                return JsonValue(false);
            bool const was_changed = !store.changed_keys.insert(*key).second;
            auto undo = [&] {
                if (before)
                    data[*key] = std::move(*before);
                else
                    data.erase(*key);
                if (!was_changed)
                    store.changed_keys.erase(*key);
            };
            if (command == "delete") {
                data.erase(*key);
                return changed(store, JsonValue(true), undo);
            }
            // A value of `undefined` does not survive the trip from the page; it is kept as null.
            data[*key] = args.contains("value") ? args["value"] : JsonValue{};
            return changed(store, JsonValue{}, undo);
        }
        auto entry = data.find(*key);
        bool const exists = entry != data.end();
        if (command == "get")
            return JsonValue::array({exists ? *entry : JsonValue{}, exists});
        return JsonValue(exists);
    }
    if (command == "clear" || command == "reset") {
        JsonValue before = std::exchange(data, command == "clear" ? JsonValue::object()
                                                                  : store.defaults.value_or(JsonValue::object()));
        bool const was_replaced = std::exchange(store.replaced, true);
        return changed(store, JsonValue{}, [&] {
            data = std::move(before);
            store.replaced = was_replaced;
        });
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
        store.changed_keys.clear();
        store.replaced = false;
        return JsonValue{};
    }
    // save
    if (auto saved = save(store); !saved)
        return std::unexpected{saved.error()};
    return JsonValue{};
}

}  // namespace shell
