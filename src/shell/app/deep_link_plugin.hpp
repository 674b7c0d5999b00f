// The deep-link handler: a lone URL argument of a configured scheme becomes the current deep link.
#pragma once
#include <string>
#include <vector>

#include "shell/app/application_handle.hpp"

namespace shell {

inline constexpr char DEEP_LINK_EVENT[] = "deep-link://new-url";

class DeepLinkPlugin final : public Plugin {
public:
    // `arguments`: the command line, program path first.
    explicit DeepLinkPlugin(std::vector<std::string> arguments) : m_arguments{std::move(arguments)} {}

    std::string_view name() const override { return "deep-link"; }
    Result<void> initialize(ApplicationHandle const& app, JsonValue const& settings) override;
    std::optional<Result<JsonValue>> invoke(std::string_view command, JsonValue const& args,
                                            CommandCaller const& caller) override;

    // The current deep link: a list holding the one URL, or nothing.
    std::optional<std::vector<std::string>> const& current() const { return m_current; }

private:
    std::vector<std::string> m_arguments;
    std::vector<std::string> m_schemes;
    std::optional<std::vector<std::string>> m_current;
};

}  // namespace shell
