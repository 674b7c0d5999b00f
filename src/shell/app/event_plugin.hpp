// The core "event" module: pages listen to and emit events.
#pragma once
#include "shell/app/application_handle.hpp"

namespace shell {

class EventPlugin final : public Plugin {
public:
    std::string_view name() const override { return "event"; }
    Result<void> initialize(ApplicationHandle const& app, JsonValue const& settings) override;
    std::optional<Result<JsonValue>> invoke(std::string_view command, JsonValue const& args,
                                            CommandCaller const& caller) override;

private:
    std::optional<ApplicationHandle> m_app;
};

class AppPlugin final : public Plugin {
public:
    std::string_view name() const override { return "app"; }
    Result<void> initialize(ApplicationHandle const& app, JsonValue const& settings) override;
    std::optional<Result<JsonValue>> invoke(std::string_view command, JsonValue const& args,
                                            CommandCaller const& caller) override;

private:
    std::optional<ApplicationHandle> m_app;
};

// The version of this shell.
inline constexpr char SHELL_VERSION[] = "1.0.0";

}  // namespace shell
