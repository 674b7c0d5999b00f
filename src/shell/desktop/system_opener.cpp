// Opener over GIO's default-application lookup and the file manager's D-Bus interface; never shells
// out. Applications are started from their desktop entry's command line with posix_spawn, on the
// opener's worker thread: GIO's own launch forks this whole process, which takes tens of
// milliseconds once the webview has grown large.
#include "shell/desktop/system_opener.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "shell/base/gobject_ptr.hpp"
#include "shell/desktop/desktop_command.hpp"
#include "shell/desktop/detached_spawn.hpp"
#include "shell/desktop/launch_queue.hpp"

namespace shell {

namespace {

constexpr char const* kFileManagerName = "org.freedesktop.FileManager1";
constexpr char const* kFileManagerPath = "/org/freedesktop/FileManager1";
constexpr char const* kFileManagerInterface = "org.freedesktop.FileManager1";
// GDBus's own default, written out so that a file manager that never answers holds the worker for
// a known time at most.
constexpr int kFileManagerTimeoutMs = 25'000;

std::string desktop_string(GDesktopAppInfo* info, char const* key)
{
    GCharPtr value{g_desktop_app_info_get_string(info, key)};
    return value ? std::string{value.get()} : std::string{};
}

// Applications that want a terminal get the desktop's terminal emulator, which runs the command
// given after -e.
Result<std::vector<std::string>> in_terminal(std::vector<std::string> argv)
{
    for (char const* terminal : {"x-terminal-emulator", "xterm"}) {
        GCharPtr found{g_find_program_in_path(terminal)};
        if (!found)
            continue;
        argv.insert(argv.begin(), {found.get(), "-e"});
        return argv;
    }
    return fail(fmt::format("no terminal emulator to run {} in", argv.front()));
}

Result<void> launch_app(GAppInfo* app, LaunchItem const& item)
{
    char const* name = g_app_info_get_name(app);
    std::string_view const shown_name = name ? name : "the application";
    if (!G_IS_DESKTOP_APP_INFO(app))
        return fail(fmt::format("cannot start {}: it has no desktop entry", shown_name));
    auto* info = G_DESKTOP_APP_INFO(app);
    char const* exec = g_app_info_get_commandline(app);
    if (!exec)
        return fail(fmt::format("cannot start {}: its desktop entry has no command line", shown_name));
    char const* file = g_desktop_app_info_get_filename(info);
    DesktopEntryInfo const entry{name ? name : "", desktop_string(info, "Icon"), file ? file : ""};
    auto argv = desktop_command(exec, item, entry);
    if (!argv)
        return std::unexpected{argv.error()};
    if (g_desktop_app_info_get_boolean(info, "Terminal")) {
        argv = in_terminal(std::move(*argv));
        if (!argv)
            return std::unexpected{argv.error()};
    }
    std::optional<std::filesystem::path> working_dir;
    if (std::string path = desktop_string(info, "Path"); !path.empty())
        working_dir = std::move(path);
    auto started = spawn_detached(*argv, working_dir);
    if (!started)
        return std::unexpected{started.error()};
    return {};
}

// The handler registered for the URI's scheme; for a file URI without one, the default application
// of the file's content type.
Result<void> launch_default_for_uri(std::string const& uri)
{
    GCharPtr scheme{g_uri_parse_scheme(uri.c_str())};
    if (!scheme)
        return fail(fmt::format("not a URI: {}", uri));
    auto file = GObjectPtr<GFile>::adopt(g_file_new_for_uri(uri.c_str()));
    auto app = GObjectPtr<GAppInfo>::adopt(g_app_info_get_default_for_uri_scheme(scheme.get()));
    if (!app) {
        GError* raw = nullptr;
        app = GObjectPtr<GAppInfo>::adopt(g_file_query_default_handler(file.get(), nullptr, &raw));
        if (!app) {
            GErrorPtr error{raw};
            return fail(error_text(error.get()));
        }
    }
    GCharPtr path{g_file_get_path(file.get())};
    LaunchItem item{uri, std::nullopt};
    if (path)
        item.local_path = path.get();
    return launch_app(app.get(), item);
}

// The default application of a local file, given its own path: the handler of "file" URIs when one
// is set, else the one for the file's content type. The path goes to the application byte for byte.
Result<void> launch_default_for_file(std::filesystem::path const& path)
{
    auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(path.c_str()));
    GCharPtr uri{g_file_get_uri(file.get())};
    if (!uri)
        return fail(fmt::format("cannot form a file URI for {}", path.string()));
    auto app = GObjectPtr<GAppInfo>::adopt(g_app_info_get_default_for_uri_scheme("file"));
    if (!app) {
        GError* raw = nullptr;
        app = GObjectPtr<GAppInfo>::adopt(g_file_query_default_handler(file.get(), nullptr, &raw));
        if (!app) {
            GErrorPtr error{raw};
            return fail(error_text(error.get()));
        }
    }
    return launch_app(app.get(), LaunchItem{uri.get(), path.native()});
}

std::string file_uri(std::filesystem::path const& path)
{
    auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(path.c_str()));
    GCharPtr uri{g_file_get_uri(file.get())};
    return uri ? std::string{uri.get()} : std::string{};
}

// The text of a D-Bus call error, without GDBus's "GDBus.Error:name: " prefix; a missing service
// gets a text that says what is missing.
std::string dbus_error_text(GError* error)
{
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))
        return fmt::format("no file manager answers on the session bus ({})", kFileManagerName);
    if (g_dbus_error_is_remote_error(error))
        g_dbus_error_strip_remote_error(error);
    return error_text(error);
}

Result<std::string> canonical_file_uri(std::filesystem::path const& path)
{
    std::error_code resolve_error;
    std::filesystem::path const canonical = std::filesystem::canonical(path, resolve_error);
    if (resolve_error)
        return fail(fmt::format("cannot resolve {}: {}", path.string(), resolve_error.message()));
    return file_uri(canonical);
}

Result<void> show_items(std::string const& uri)
{
    GError* raw = nullptr;
    auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    if (!bus) {
        GErrorPtr error{raw};
        return fail(fmt::format("no session bus: {}", error_text(error.get())));
    }

    char const* uris[] = {uri.c_str(), nullptr};
    GVariant* arguments = g_variant_new("(^ass)", uris, "");  // floating: the call consumes it
    GVariantPtr reply{g_dbus_connection_call_sync(bus.get(), kFileManagerName, kFileManagerPath, kFileManagerInterface,
                                                  "ShowItems", arguments, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                  kFileManagerTimeoutMs, nullptr, &raw)};
    if (!reply) {
        GErrorPtr error{raw};
        return fail(dbus_error_text(error.get()));
    }
    return {};
}

}  // namespace

SystemOpener::SystemOpener(LaunchRule rule) : m_queue{std::make_unique<LaunchQueue>(rule)} {}

SystemOpener::~SystemOpener() = default;

Result<void> SystemOpener::open_external_url(std::string const& url) const
{
    return m_queue->run([url] { return launch_default_for_uri(url); });
}

Result<void> SystemOpener::open_with_default_app(std::filesystem::path const& path) const
{
    return m_queue->run([path] { return launch_default_for_file(path); });
}

Result<void> SystemOpener::reveal_in_file_manager(std::filesystem::path const& path) const
{
    auto uri = canonical_file_uri(path);
    if (!uri)
        return std::unexpected{uri.error()};
    return m_queue->run([uri = std::move(*uri)] { return show_items(uri); });
}

Result<void> SystemOpener::queue_external_url(std::string url) const
{
    return m_queue->post([url = std::move(url)] { return launch_default_for_uri(url); });
}

Result<void> SystemOpener::queue_reveal_in_file_manager(std::filesystem::path const& path) const
{
    auto uri = canonical_file_uri(path);
    if (!uri)
        return std::unexpected{uri.error()};
    return m_queue->post([uri = std::move(*uri)] { return show_items(uri); });
}

}  // namespace shell
