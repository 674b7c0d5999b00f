// Operating-system information for pages.
#pragma once
#include "shell/app/application_handle.hpp"

namespace shell {

class OsPlugin final : public Plugin {
public:
    std::string_view name() const override { return "os"; }
    std::optional<Result<JsonValue>> invoke(std::string_view command, JsonValue const& args,
                                            CommandCaller const& caller) override;
};

}  // namespace shell
