// Store-file loading. A store file loads exactly when it holds a JSON object, and then the store
// holds that object; saved and loaded again, it holds the same.
#include <filesystem>
#include <fstream>

#include "fuzz_check.hpp"
#include "scratch_folder.hpp"
#include "shell/app/store_keeper.hpp"

namespace {

namespace fs = std::filesystem;

shell::Result<shell::JsonValue> call(shell::StoreKeeper& store, std::string_view command, shell::JsonValue const& args)
{
    auto answer = store.run(command, args);
    FUZZ_CHECK(answer.has_value());
    return std::move(*answer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const text = fuzz::as_text(data, size);
    fs::remove_all(fuzz::scratch_folder());
    fs::create_directories(fuzz::scratch_folder());
    {
        std::ofstream out{fuzz::scratch_folder() / "s.json", std::ios::binary};
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        FUZZ_CHECK(out.good());
    }
    shell::StoreKeeper store{fuzz::scratch_folder()};
    auto rid = call(store, "load", {{"path", "s.json"}});
    shell::JsonValue const expected = shell::JsonValue::parse(text, nullptr, false);
    if (!expected.is_object()) {
        FUZZ_CHECK(!rid);
        return 0;
    }
    FUZZ_CHECK(rid);
    auto length = call(store, "length", {{"rid", *rid}});
    FUZZ_CHECK(length && *length == expected.size());
    auto entries = call(store, "entries", {{"rid", *rid}});
    FUZZ_CHECK(entries && entries->is_array() && entries->size() == expected.size());
    for (auto const& entry : *entries)
        FUZZ_CHECK(entry.is_array() && entry.size() == 2 && expected.at(entry[0].get<std::string>()) == entry[1]);

    FUZZ_CHECK(call(store, "save", {{"rid", *rid}}));
    FUZZ_CHECK(store.close(rid->get<shell::StoreKeeper::ResourceId>()));
    auto reloaded = call(store, "load", {{"path", "s.json"}});
    FUZZ_CHECK(reloaded);
    auto again = call(store, "entries", {{"rid", *reloaded}});
    FUZZ_CHECK(again && *again == *entries);
    return 0;
}
