// The open stores of pages and their files: each store is a JSON object file under the program's data
// folder, held in memory while it is open and named to pages by a resource id. The keeper does the work
// of each store command at once; the store plugin runs it off the main thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

#include "shell/base/json.hpp"
#include "shell/base/result.hpp"

namespace shell {

class StoreKeeper {
public:
    using ResourceId = std::uint64_t;

    // Stores live under `data_dir`. Waiting for another instance's save gives up when `stop` is
    // requested.
    explicit StoreKeeper(std::filesystem::path data_dir, std::stop_token stop = {})
        : m_data_dir{std::move(data_dir)}, m_stop{std::move(stop)}
    {}

    // True for the store's commands, `load` and `get_store` among them.
    static bool answers(std::string_view command);
    // Runs one store command; nullopt when there is no such command.
    std::optional<Result<JsonValue>> run(std::string_view command, JsonValue const& args);

    // Forgets an open store; changes not saved yet are dropped. Fails for an id that names no store.
    Result<void> close(ResourceId rid);

    std::filesystem::path const& data_dir() const { return m_data_dir; }

private:
    struct Store {
        std::string path;  // relative to the data folder, lexically normal: the store's identity
        JsonValue data = JsonValue::object();
        std::optional<JsonValue> defaults;  // an object
        bool auto_save{true};
        // What changed since the store last matched its file. A save applies only these keys to what the
        // file holds then, so that keys another instance saved meanwhile stay; after a clear or a reset
        // the store's whole content is the change.
        std::set<std::string> changed_keys;
        bool replaced{false};
    };

    Result<JsonValue> load(JsonValue const& args);
    Result<JsonValue> store_of_path(JsonValue const& args) const;
    // The id of the open store with this path, if one is open.
    std::optional<ResourceId> open_store(std::string const& path) const;
    Result<Store*> store_arg(JsonValue const& args);
    // Saves a change when the store saves on every change, and otherwise checks that the store stays
    // within its size limit. When that fails, `undo` takes the change back and the error says so.
    Result<JsonValue> changed(Store& store, JsonValue answer, std::function<void()> const& undo);
    Result<std::filesystem::path> file_of(std::string const& relative) const;
    Result<void> save(Store& store);
    // The content of the store's file, found by file_of(); nullopt when there is no file yet.
    Result<std::optional<JsonValue>> read(Store const& store, std::filesystem::path const& file) const;

    std::filesystem::path m_data_dir;
    std::stop_token m_stop;
    std::map<ResourceId, Store> m_stores;
    std::map<std::string, ResourceId> m_by_path;
    ResourceId m_next_rid{1};
};

// The `rid` argument of a command: a resource id, a whole number not below zero.
Result<StoreKeeper::ResourceId> resource_id_arg(JsonValue const& args);

}  // namespace shell
