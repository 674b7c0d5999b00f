// The record from which the shell builds the application: everything the program carries built in.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app/config.hpp"

namespace shell {

namespace acl {
class CommandAccessAuthority;
}

// Embedded page files. The shell asks it for files it serves itself.
class AssetProvider {
public:
    virtual ~AssetProvider() = default;
    virtual void setup() = 0;
    virtual std::optional<std::span<std::uint8_t const>> get(std::string_view path) const = 0;
    virtual std::vector<std::string> list() const = 0;
    virtual std::vector<std::string> csp_hashes(std::string_view page) const = 0;
};

// Uncompressed RGBA pixels, rows from the top; refers to static data.
struct Icon {
    std::span<std::uint8_t const> rgba;
    int width{0};
    int height{0};
};

struct AppContext {
    BuiltInConfig config;
    std::unique_ptr<AssetProvider> assets;
    std::optional<Icon> default_window_icon;
    std::optional<std::span<std::uint8_t const>> app_icon;
    ProductInfo product;
    std::string ipc_pattern;
    std::shared_ptr<acl::CommandAccessAuthority const> authority;
    std::vector<std::string_view> page_scripts;  // static texts, injected in this order
};

}  // namespace shell
