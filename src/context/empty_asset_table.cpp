#include "context/build_app_context.hpp"

namespace {

class EmptyAssetTable final : public shell::AssetProvider {
public:
    void setup() override {}
    std::optional<std::span<std::uint8_t const>> get(std::string_view) const override { return std::nullopt; }
    std::vector<std::string> list() const override { return {}; }
    std::vector<std::string> csp_hashes(std::string_view) const override { return {}; }
};

}  // namespace

std::unique_ptr<shell::AssetProvider> make_empty_asset_table()
{
    return std::make_unique<EmptyAssetTable>();
}
