// The "updater" plugin: reads the update settings while the application is built and hands out
// update-service builders.
#pragma once
#include <optional>
#include <stop_token>
#include <string_view>

#include "shell/app/application_handle.hpp"
#include "shell/app/plugin.hpp"
#include "shell/update/update_service.hpp"
#include "shell/update/updater_settings.hpp"

namespace shell::update {

class UpdaterPlugin final : public Plugin {
public:
    UpdaterPlugin() = default;

    std::string_view name() const override { return "updater"; }

    // Fails the build when the entry is not a valid updater settings object.
    Result<void> initialize(ApplicationHandle const& app, JsonValue const& settings) override
    {
        auto parsed = UpdaterSettings::from_json(settings);
        if (!parsed)
            return fail("plugins.updater: " + parsed.error().text());
        m_settings = std::move(*parsed);
        m_current_version = app.product().version;
        m_stop = app.shutdown_token();
        return {};
    }

    // A builder holding the settings and the running version. Before initialize it has no endpoints,
    // so building fails.
    // Its requests end early once the program is ending.
    UpdateServiceBuilder builder() const
    {
        UpdateServiceBuilder builder{m_settings, m_current_version};
        builder.stop_token(m_stop);
        return builder;
    }

private:
    UpdaterSettings m_settings;
    SemVer m_current_version;
    std::stop_token m_stop;
};

}  // namespace shell::update
