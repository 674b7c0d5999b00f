#include "shell/core/application.hpp"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "shell/core/application_impl.hpp"
#include "shell/core/fatal.hpp"
#include "shell/desktop/relaunch.hpp"

namespace shell {

namespace {

// How long the exit handling waits for background tasks to end after asking them to stop (and for a
// plugin's own unfinished work, such as a store's queued saves), and how much longer for work that
// holds the exit (installing an update the user chose).
constexpr std::chrono::seconds EXIT_TASK_WAIT{2};
constexpr std::chrono::seconds EXIT_HOLD_WAIT{60};

}  // namespace

std::vector<std::string> process_arguments()
{
    std::ifstream in{"/proc/self/cmdline", std::ios::binary};
    std::string all{std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        args.emplace_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

Builder::Builder() = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin)
{
    std::erase_if(m_plugins, [&](auto const& p) { return p->name() == plugin->name(); });
    m_plugins.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::setup(SetupHook hook)
{
    m_setup = std::move(hook);
    return *this;
}

std::vector<std::string> Builder::plugin_names() const
{
    std::vector<std::string> names;
    for (auto const& p : m_plugins)
        names.emplace_back(p->name());
    return names;
}

std::expected<Application, BuildError> Builder::build(AppContext context)
{
    GError* raw = nullptr;
    if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &raw)) {
        GErrorPtr error{raw};
        return std::unexpected{
            BuildError{BuildFailure::Toolkit,
                       Error{"Failed to initialize gtk backend!: " + error_text(error.get(), "cannot open display")}}};
    }

    auto impl = std::make_unique<Application::Impl>();
    impl->state = std::make_shared<AppState>();
    impl->state->context = std::make_shared<AppContext const>(std::move(context));
    impl->main_queue = MainThreadQueue::create();
    impl->state->post_to_main = [queue = impl->main_queue](std::move_only_function<void()> fn) {
        queue->post(std::move(fn));
    };
    impl->setup = m_setup ? std::move(m_setup) : SetupHook{[](Application&) -> Result<void> { return {}; }};
    for (auto& p : core_plugins(impl->windows))
        plugin(std::move(p));
    impl->state->plugins = std::move(m_plugins);

    Application app{std::move(impl)};
    Application::Impl* self = app.m_impl.get();
    self->state->restart = [self] { self->request_restart(); };
    // From here on a signal that ends the session takes the same way out as closing the window; one
    // that comes before the loop runs waits for it.
    self->exit_signals.emplace([self] { self->end_main_loop(); });

    ApplicationHandle handle = app.handle();
    auto const& plugin_settings = handle.config().plugins;
    for (auto const& p : self->state->plugins) {
        auto entry = plugin_settings.find(std::string{p->name()});
        JsonValue const& settings = entry == plugin_settings.end() ? JsonValue{} : entry->second;
        if (auto ok = p->initialize(handle, settings); !ok)
            return std::unexpected{BuildError{BuildFailure::Other, Error{"plugin " + std::string{p->name()} +
                                                                         " failed to set up: " + ok.error().text()}}};
    }
    return app;
}

Application::Application(std::unique_ptr<Impl> impl) : m_impl{std::move(impl)} {}
Application::Application(Application&&) noexcept = default;
Application& Application::operator=(Application&&) noexcept = default;
Application::~Application() = default;

ApplicationHandle Application::handle() const
{
    return ApplicationHandle{m_impl->state};
}

BuiltInConfig const& Application::config() const
{
    return m_impl->state->context->config;
}

Result<WindowBuilder> Application::window_builder(WindowSettings const& settings) const
{
    auto page = resolve_window_page(settings.url, config().frontend_location);
    if (!page)
        return fail("invalid page of window " + settings.label + ": " + page.error().text());
    return WindowBuilder{settings, std::move(*page)};
}

Result<void> Application::create_window(WindowBuilder builder)
{
    return m_impl->create_window(std::move(builder));
}

void Application::run(RunEventHandler handler)
{
    Impl* self = m_impl.get();
    self->run_event_handler = std::move(handler);
    self->main_queue->post([this, self] {
        if (self->exit_requested)
            return;  // a signal came first: nothing is set up only to be closed again
        for (auto const& settings : config().windows) {
            if (!settings.create)
                continue;
            auto builder = window_builder(settings);
            if (!builder)
                fatal(builder.error().text());
            if (auto created = self->create_window(std::move(*builder)); !created)
                fatal(created.error().text());
        }
        if (auto ok = self->setup(*this); !ok)
            fatal("Failed to setup app: error encountered during setup hook: " + ok.error().text());
        self->setup = nullptr;
        self->emit(RunEvent::Ready);
    });
    gtk_main();
    self->finish();
}

void Application::Impl::request_restart()
{
    restart_requested = true;
    if (g_main_context_is_owner(g_main_context_default())) {
        // On the main thread inside the loop: end it here rather than return into it.
        end_main_loop();
        finish();
    }
    // Dropped when the loop has already ended; the exit handling then sees the request itself.
    main_queue->post([this] { end_main_loop(); });
}

void Application::Impl::end_main_loop()
{
    if (exit_requested)
        return;
    exit_requested = true;
    emit(RunEvent::ExitRequested);
    auto const open = windows;
    for (auto const& [label, entry] : open)
        gtk_widget_destroy(entry.window);
    // Closing the last window ends the loop; without windows it is ended here.
    if (gtk_main_level() > 0)
        gtk_main_quit();
}

void Application::Impl::finish()
{
    main_queue->close();
    emit(RunEvent::Exit);
    state->tasks.request_stop();
    for (auto const& p : state->plugins)
        p->finish_before_exit(EXIT_TASK_WAIT);
    state->tasks.wait_until_idle(EXIT_TASK_WAIT, EXIT_HOLD_WAIT);
    if (restart_requested) {
        if (auto started = relaunch_program(); !started)
            fatal("cannot restart the application: " + started.error().text());
    }
    // The process ends without the exit-time destructors of statics and the libraries' exit handlers:
    // threads that are not ours (the web engine's, the toolkit's, helpers of a prompt or a transfer
    // that just ended) may still be winding down, and freeing shared state under them corrupts the
    // heap. Nothing is lost: what the program keeps is saved as it changes, and an unfinished download
    // has already been removed by its task.
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace shell
