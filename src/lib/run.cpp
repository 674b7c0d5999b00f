#include "lib/run.hpp"

#include <pthread.h>

#include <cstring>
#include <optional>

#include "context/build_app_context.hpp"
#include "lib/setup.hpp"
#include "shell/app/deep_link_plugin.hpp"
#include "shell/app/opener_plugin.hpp"
#include "shell/app/os_plugin.hpp"
#include "shell/app/store_plugin.hpp"
#include "shell/core/fatal.hpp"
#include "shell/desktop/stderr_line.hpp"

namespace {

constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;
constexpr char CONTEXT_THREAD_NAME[] = "app-context";

struct ContextJob {
    std::unique_ptr<shell::AssetProvider> assets;
    std::optional<shell::AppContext> context;
};

void* build_context_on_thread(void* data)
{
    pthread_setname_np(pthread_self(), CONTEXT_THREAD_NAME);
    auto* job = static_cast<ContextJob*>(data);
    auto context = build_app_context(std::move(job->assets));
    if (!context) {
        // The thread's own failure report; run() adds its line and ends the process.
        shell::write_stderr_line(std::string{"thread '"} + CONTEXT_THREAD_NAME +
                                 "' failed at src/context: " + context.error().text());
        return nullptr;
    }
    job->context.emplace(std::move(*context));
    return nullptr;
}

shell::AppContext build_context_or_exit()
{
    ContextJob job{make_empty_asset_table(), std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, CONTEXT_THREAD_STACK);
    pthread_t thread{};
    int rc = pthread_create(&thread, &attr, build_context_on_thread, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0)
        shell::fatal(std::string{"unable to create thread with 8MiB stack: "} + std::strerror(rc));
    pthread_join(thread, nullptr);
    if (!job.context) {
        shell::write_stderr_line("the generated application context failed during its creation");
        std::_Exit(shell::FATAL_EXIT_STATUS);
    }
    return std::move(*job.context);
}

}  // namespace

bool updater_enabled(shell::PluginSettings const& settings)
{
    auto it = settings.find("updater");
    return it != settings.end() && it->second.is_object();
}

std::vector<std::unique_ptr<shell::Plugin>> plugin_set(bool updater_enabled, std::vector<std::string> arguments)
{
    std::vector<std::unique_ptr<shell::Plugin>> plugins;
    plugins.push_back(std::make_unique<shell::DeepLinkPlugin>(std::move(arguments)));
    plugins.push_back(std::make_unique<shell::OsPlugin>());
    plugins.push_back(std::make_unique<shell::StorePlugin>());
    plugins.push_back(std::make_unique<shell::OpenerPlugin>(shell::OpenerPlugin::ClickScript::On));
    if (updater_enabled) {
        for (auto& p : updater_plugins())
            plugins.push_back(std::move(p));
    }
    return plugins;
}

void run_event_handler(shell::ApplicationHandle const&, shell::RunEvent) {}

void run()
{
    shell::AppContext context = build_context_or_exit();
    bool const with_updater = updater_enabled(context.config.plugins);

    shell::Builder builder;
    for (auto& plugin : plugin_set(with_updater, shell::process_arguments()))
        builder.plugin(std::move(plugin));
    builder.setup([with_updater](shell::Application& app) { return setup(app, with_updater); });

    auto app = builder.build(std::move(context));
    if (!app) {
        if (app.error().failure == shell::BuildFailure::Toolkit)
            shell::fatal(app.error().error.text());
        shell::fatal("error while building the application: " + app.error().error.text());
    }
    app->run(run_event_handler);
}
