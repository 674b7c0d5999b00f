// The core "window" and "webview" modules: what pages may ask about the open windows.
#pragma once
#include "shell/core/application_impl.hpp"

namespace shell {

class WindowPlugin final : public Plugin {
public:
    explicit WindowPlugin(OpenWindows const& windows) : m_windows{windows} {}
    std::string_view name() const override { return "window"; }
    std::optional<Result<JsonValue>> invoke(std::string_view command, JsonValue const& args,
                                            CommandCaller const& caller) override;

private:
    OpenWindows const& m_windows;
};

class WebviewPlugin final : public Plugin {
public:
    explicit WebviewPlugin(OpenWindows const& windows) : m_windows{windows} {}
    std::string_view name() const override { return "webview"; }
    std::optional<Result<JsonValue>> invoke(std::string_view command, JsonValue const& args,
                                            CommandCaller const& caller) override;

private:
    OpenWindows const& m_windows;
};

}  // namespace shell
