// The opener plugin: pages may have URLs opened by the desktop, within the opener's global scope.
#pragma once
#include "shell/app/application_handle.hpp"

namespace shell {

class OpenerPlugin final : public Plugin {
public:
    enum class ClickScript { Off, On };
    explicit OpenerPlugin(ClickScript click_script) : m_click_script{click_script} {}

    std::string_view name() const override { return "opener"; }
    Result<void> initialize(ApplicationHandle const& app, JsonValue const& settings) override;
    std::optional<Result<JsonValue>> invoke(std::string_view command, JsonValue const& args,
                                            CommandCaller const& caller) override;
    bool click_script() const { return m_click_script == ClickScript::On; }

private:
    ClickScript m_click_script;
    std::optional<ApplicationHandle> m_app;
};

}  // namespace shell
