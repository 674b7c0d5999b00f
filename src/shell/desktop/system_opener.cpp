// Opener over GIO's default-application lookup and the file manager's D-Bus interface; never shells out.
#include "shell/desktop/system_opener.hpp"

#include <gio/gio.h>

#include <system_error>

#include <fmt/format.h>

#include "shell/base/gobject_ptr.hpp"

namespace shell {

namespace {

constexpr char const* kFileManagerName = "org.freedesktop.FileManager1";
constexpr char const* kFileManagerPath = "/org/freedesktop/FileManager1";
constexpr char const* kFileManagerInterface = "org.freedesktop.FileManager1";

Result<void> launch_default_for_uri(char const* uri)
{
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &raw)) {
        GErrorPtr error{raw};
        return fail(error_text(error.get()));
    }
    return {};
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

}  // namespace

Result<void> SystemOpener::open_external_url(std::string const& url) const
{
    return launch_default_for_uri(url.c_str());
}

Result<void> SystemOpener::open_with_default_app(std::string const& path) const
{
    std::string const uri = file_uri(path);
    if (uri.empty())
        return fail(fmt::format("cannot form a file URI for {}", path));
    return launch_default_for_uri(uri.c_str());
}

Result<void> SystemOpener::reveal_in_file_manager(std::filesystem::path const& path) const
{
    std::error_code resolve_error;
    std::filesystem::path const canonical = std::filesystem::canonical(path, resolve_error);
    if (resolve_error)
        return fail(fmt::format("cannot resolve {}: {}", path.string(), resolve_error.message()));
    std::string const uri = file_uri(canonical);

    GError* raw = nullptr;
    auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    if (!bus) {
        GErrorPtr error{raw};
        return fail(fmt::format("no session bus: {}", error_text(error.get())));
    }

    char const* uris[] = {uri.c_str(), nullptr};
    GVariant* arguments = g_variant_new("(^ass)", uris, "");  // floating: the call consumes it
    GVariantPtr reply{g_dbus_connection_call_sync(bus.get(), kFileManagerName, kFileManagerPath,
                                                  kFileManagerInterface, "ShowItems", arguments, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw)};
    if (!reply) {
        GErrorPtr error{raw};
        return fail(dbus_error_text(error.get()));
    }
    return {};
}

}  // namespace shell
