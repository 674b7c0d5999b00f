// The core "resources" module: pages close the native resources they hold by id (today: open stores).
#pragma once
#include "shell/app/application_handle.hpp"

namespace shell {

class ResourcesPlugin final : public Plugin {
public:
    std::string_view name() const override { return "resources"; }
    Result<void> initialize(ApplicationHandle const& app, JsonValue const& settings) override;
    std::optional<Result<JsonValue>> invoke(std::string_view command, JsonValue const& args,
                                            CommandCaller const& caller) override;

private:
    std::optional<ApplicationHandle> m_app;
};

}  // namespace shell
