// The key-value store for pages.
#pragma once
#include "shell/app/application_handle.hpp"

namespace shell {

class StorePlugin final : public Plugin {
public:
    std::string_view name() const override { return "store"; }
};

}  // namespace shell
