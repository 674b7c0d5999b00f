#include "shell/core/application.hpp"

#include <gtk/gtk.h>

#include <fstream>
#include <iterator>

#include "shell/core/application_impl.hpp"
#include "shell/core/fatal.hpp"

namespace shell {

namespace {

gboolean run_posted(gpointer data)
{
    std::unique_ptr<std::function<void()>> fn{static_cast<std::function<void()>*>(data)};
    (*fn)();
    return G_SOURCE_REMOVE;
}

}  // namespace

void post_to_main_thread(std::function<void()> fn)
{
    auto boxed = std::make_unique<std::function<void()>>(std::move(fn));
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_posted, boxed.release(), nullptr);
}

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
        return std::unexpected{BuildError{BuildFailure::Toolkit,
                                          Error{"Failed to initialize gtk backend!: " +
                                                error_text(error.get(), "cannot open display")}}};
    }

    auto impl = std::make_unique<Application::Impl>();
    impl->state = std::make_shared<AppState>();
    impl->state->context = std::make_shared<AppContext const>(std::move(context));
    impl->state->post_to_main = post_to_main_thread;
    impl->setup = m_setup ? std::move(m_setup) : SetupHook{[](Application&) -> Result<void> { return {}; }};
    for (auto& p : core_plugins(impl->windows))
        plugin(std::move(p));
    impl->state->plugins = std::move(m_plugins);

    Application app{std::move(impl)};
    Application::Impl* self = app.m_impl.get();
    self->state->restart = [self] { post_to_main_thread([self] { self->restart(); }); };

    ApplicationHandle handle = app.handle();
    auto const& plugin_settings = handle.config().plugins;
    for (auto const& p : self->state->plugins) {
        auto entry = plugin_settings.find(std::string{p->name()});
        JsonValue const& settings = entry == plugin_settings.end() ? JsonValue{} : entry->second;
        if (auto ok = p->initialize(handle, settings); !ok)
            return std::unexpected{BuildError{BuildFailure::Other,
                                              Error{"plugin " + std::string{p->name()} + " failed to set up: " +
                                                    ok.error().text()}}};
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
    post_to_main_thread([this, self] {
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
    self->emit(RunEvent::Exit);
    std::exit(0);
}

}  // namespace shell
