#include "support/fake_file_manager.hpp"

#include <gio/gio.h>

#include <condition_variable>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace test_support {

namespace {

constexpr char const* kName = "org.freedesktop.FileManager1";
constexpr char const* kPath = "/org/freedesktop/FileManager1";
constexpr char const* kIntrospection = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/></method>
    <method name="ShowFolders"><arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/></method>
  </interface>
</node>)";

}  // namespace

bool has_session_bus()
{
    char const* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return address && *address;
}

struct FakeFileManager::State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<std::string>> shown;
    std::string failure;
    bool ready{false};
    std::string start_error;
    GMainContext* context{nullptr};
    GMainLoop* loop{nullptr};
    std::thread thread;
};

namespace {

using State = FakeFileManager::State;

void on_method_call(GDBusConnection*, char const*, char const*, char const*, char const* method, GVariant* parameters,
                    GDBusMethodInvocation* invocation, gpointer user)
{
    auto* state = static_cast<State*>(user);
    std::string failure;
    {
        std::lock_guard lock{state->mutex};
        failure = state->failure;
        if (failure.empty() && std::string_view{method} == "ShowItems") {
            GVariant* uris_variant = g_variant_get_child_value(parameters, 0);
            gsize count = 0;
            gchar const** uris = g_variant_get_strv(uris_variant, &count);
            state->shown.emplace_back(uris, uris + count);
            g_free(uris);
            g_variant_unref(uris_variant);
        }
    }
    state->changed.notify_all();
    if (!failure.empty()) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", failure.c_str());
        return;
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

void run_service(State* state)
{
    g_main_context_push_thread_default(state->context);
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    GDBusConnection* connection = nullptr;
    if (address) {
        connection = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
    }
    guint registration = 0;
    if (connection) {
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        static GDBusInterfaceVTable const vtable = {on_method_call, nullptr, nullptr, {}};
        registration =
            g_dbus_connection_register_object(connection, kPath, node->interfaces[0], &vtable, state, nullptr, &error);
        g_dbus_node_info_unref(node);
    }
    if (registration) {
        // Request the name synchronously: owning it is part of being constructed.
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", kName, 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
            nullptr, &error);
        guint32 answer = 0;
        if (reply) {
            g_variant_get(reply, "(u)", &answer);
            g_variant_unref(reply);
        }
        std::lock_guard lock{state->mutex};
        if (answer != 1 && !error)
            state->start_error = "the name org.freedesktop.FileManager1 is already owned";
    }
    {
        std::lock_guard lock{state->mutex};
        if (error)
            state->start_error = error->message;
        state->ready = true;
    }
    state->changed.notify_all();
    g_clear_error(&error);

    bool const serving = registration && state->start_error.empty();
    if (serving)
        g_main_loop_run(state->loop);

    if (connection) {
        if (serving) {
            GVariant* reply = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
                g_variant_new("(s)", kName), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            if (reply)
                g_variant_unref(reply);
        }
        if (registration)
            g_dbus_connection_unregister_object(connection, registration);
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }
    // Let pending idle work of the connection run out before the context goes.
    while (g_main_context_iteration(state->context, FALSE)) {
    }
    g_main_context_pop_thread_default(state->context);
}

}  // namespace

FakeFileManager::FakeFileManager() : m_state{std::make_shared<State>()}
{
    m_state->context = g_main_context_new();
    m_state->loop = g_main_loop_new(m_state->context, FALSE);
    m_state->thread = std::thread{run_service, m_state.get()};
    std::unique_lock lock{m_state->mutex};
    m_state->changed.wait(lock, [&] { return m_state->ready; });
    if (!m_state->start_error.empty()) {
        std::string const message = m_state->start_error;
        lock.unlock();
        m_state->thread.join();
        g_main_loop_unref(m_state->loop);
        g_main_context_unref(m_state->context);
        throw std::runtime_error{"fake file manager: " + message};
    }
}

FakeFileManager::~FakeFileManager()
{
    g_main_context_invoke(
        m_state->context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        m_state->loop);
    m_state->thread.join();
    g_main_loop_unref(m_state->loop);
    g_main_context_unref(m_state->context);
}

void FakeFileManager::fail_with(std::string message)
{
    std::lock_guard lock{m_state->mutex};
    m_state->failure = std::move(message);
}

std::vector<std::vector<std::string>> FakeFileManager::shown() const
{
    std::lock_guard lock{m_state->mutex};
    return m_state->shown;
}

std::vector<std::vector<std::string>> FakeFileManager::wait_for_shown(std::size_t count,
                                                                      std::chrono::milliseconds timeout) const
{
    std::unique_lock lock{m_state->mutex};
    m_state->changed.wait_for(lock, timeout, [&] { return m_state->shown.size() >= count; });
    return m_state->shown;
}

}  // namespace test_support
