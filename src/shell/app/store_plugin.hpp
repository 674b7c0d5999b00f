// The key-value store for pages: each store is a JSON object file under the program's data folder,
// held in memory while it is open and named to pages by a resource id.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "shell/app/application_handle.hpp"

namespace shell {

class StorePlugin final : public Plugin {
public:
    using ResourceId = std::uint64_t;

    // Stores live under g_get_user_data_dir()/<identifier>, found in initialize().
    StorePlugin() = default;
    // Stores live under `data_dir`; initialize() keeps it.
    explicit StorePlugin(std::filesystem::path data_dir) : m_data_dir{std::move(data_dir)} {}

    std::string_view name() const override { return "store"; }
    Result<void> initialize(ApplicationHandle const& app, JsonValue const& settings) override;
    std::optional<Result<JsonValue>> invoke(std::string_view command, JsonValue const& args,
                                            CommandCaller const& caller) override;

    // Forgets an open store; changes not saved yet are dropped. Fails for an id that names no store.
    Result<void> close(ResourceId rid);

    std::filesystem::path const& data_dir() const { return m_data_dir; }

private:
    struct Store {
        std::string path;  // relative to the data folder, lexically normal: the store's identity
        JsonValue data = JsonValue::object();
        std::optional<JsonValue> defaults;  // an object
        bool auto_save{true};
    };

    Result<JsonValue> load(JsonValue const& args);
    Result<JsonValue> store_of_path(JsonValue const& args) const;
    // The id of the open store with this path, if one is open.
    std::optional<ResourceId> open_store(std::string const& path) const;
    Result<Store*> store_arg(JsonValue const& args);
    // Writes the store when it saves on every change; when that fails, `undo` takes the change back and
    // the error says so.
    Result<JsonValue> changed(Store const& store, JsonValue answer, std::function<void()> const& undo) const;
    Result<std::filesystem::path> file_of(std::string const& relative) const;
    Result<void> save(Store const& store) const;
    // The content of the store's file, found by file_of(); nullopt when there is no file yet.
    Result<std::optional<JsonValue>> read(Store const& store, std::filesystem::path const& file) const;

    std::filesystem::path m_data_dir;
    std::map<ResourceId, Store> m_stores;
    ResourceId m_next_rid{1};
};

// The `rid` argument of a command: a resource id, a whole number not below zero.
Result<StorePlugin::ResourceId> resource_id_arg(JsonValue const& args);

}  // namespace shell
