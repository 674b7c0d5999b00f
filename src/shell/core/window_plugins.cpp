#include "shell/core/window_plugins.hpp"

#include <gtk/gtk.h>

namespace shell {

namespace {

// The window a command is about: the "label" argument, else the caller's own window.
Result<OpenWindow const*> target_window(OpenWindows const& windows, JsonValue const& args, CommandCaller const& caller)
{
    std::string label = caller.window_label;
    if (args.is_object() && args.contains("label")) {
        if (!args["label"].is_string())
            return fail("invalid args: `label` must be a string");
        label = args["label"].get<std::string>();
    }
    auto it = windows.find(label);
    if (it == windows.end())
        return fail("window not found: " + label);
    return &it->second;
}

JsonValue size_of(int width, int height)
{
    return JsonValue{{"width", width}, {"height", height}};
}

JsonValue position_of(int x, int y)
{
    return JsonValue{{"x", x}, {"y", y}};
}

// Sizes and positions are reported in physical pixels.
JsonValue monitor_json(GdkMonitor* monitor)
{
    if (!monitor)
        return JsonValue{};
    int const scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry;
    GdkRectangle work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    char const* model = gdk_monitor_get_model(monitor);
    return JsonValue{{"name", model ? JsonValue(model) : JsonValue{}},
                     {"size", size_of(geometry.width * scale, geometry.height * scale)},
                     {"position", position_of(geometry.x * scale, geometry.y * scale)},
                     {"workArea",
                      {{"position", position_of(work.x * scale, work.y * scale)},
                       {"size", size_of(work.width * scale, work.height * scale)}}},
                     {"scaleFactor", scale}};
}

GdkWindowState window_state(GtkWidget* window)
{
    GdkWindow* gdk = gtk_widget_get_window(window);
    return gdk ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
}

}  // namespace

std::optional<Result<JsonValue>> WindowPlugin::invoke(std::string_view command, JsonValue const& args,
                                                      CommandCaller const& caller)
{
    GdkDisplay* display = gdk_display_get_default();
    if (command == "get_all_windows") {
        JsonValue labels = JsonValue::array();
        for (auto const& [label, entry] : m_windows)
            labels.push_back(label);
        return labels;
    }
    if (command == "available_monitors") {
        JsonValue monitors = JsonValue::array();
        for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i)
            monitors.push_back(monitor_json(gdk_display_get_monitor(display, i)));
        return monitors;
    }
    if (command == "primary_monitor")
        return monitor_json(display ? gdk_display_get_primary_monitor(display) : nullptr);
    if (command == "monitor_from_point") {
        if (!args.is_object() || !args.contains("x") || !args.contains("y") || !args["x"].is_number() ||
            !args["y"].is_number())
            return fail("invalid args: `x` and `y` must be numbers");
        return monitor_json(
            display ? gdk_display_get_monitor_at_point(display, args["x"].get<int>(), args["y"].get<int>()) : nullptr);
    }
    if (command == "cursor_position") {
        GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer)
            return fail("no pointer device");
        int x = 0;
        int y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        return position_of(x, y);
    }

    auto target = target_window(m_windows, args, caller);
    if (!target)
        return std::unexpected{target.error()};
    OpenWindow const& w = **target;
    GtkWindow* window = GTK_WINDOW(w.window);
    GdkWindowState const state = window_state(w.window);
    int const scale = gtk_widget_get_scale_factor(w.window);

    if (command == "title")
        return JsonValue(gtk_window_get_title(window) ? gtk_window_get_title(window) : "");
    if (command == "scale_factor")
        return JsonValue(scale);
    if (command == "inner_size") {
        GtkAllocation a;
        gtk_widget_get_allocation(w.webview, &a);
        return size_of(a.width * scale, a.height * scale);
    }
    if (command == "outer_size") {
        int width = 0;
        int height = 0;
        gtk_window_get_size(window, &width, &height);
        return size_of(width * scale, height * scale);
    }
    if (command == "inner_position" || command == "outer_position") {
        int x = 0;
        int y = 0;
        gtk_window_get_position(window, &x, &y);
        return position_of(x * scale, y * scale);
    }
    if (command == "current_monitor") {
        GdkWindow* gdk = gtk_widget_get_window(w.window);
        return monitor_json(display && gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr);
    }
    if (command == "is_fullscreen")
        return JsonValue((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
    if (command == "is_maximized")
        return JsonValue((state & GDK_WINDOW_STATE_MAXIMIZED) != 0);
    if (command == "is_minimized")
        return JsonValue((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
    if (command == "is_focused")
        return JsonValue(gtk_window_is_active(window) != FALSE);
    if (command == "is_decorated")
        return JsonValue(gtk_window_get_decorated(window) != FALSE);
    if (command == "is_resizable")
        return JsonValue(gtk_window_get_resizable(window) != FALSE);
    if (command == "is_closable")
        return JsonValue(gtk_window_get_deletable(window) != FALSE);
    if (command == "is_visible")
        return JsonValue(gtk_widget_get_visible(w.window) != FALSE);
    if (command == "is_enabled")
        return JsonValue(gtk_widget_get_sensitive(w.window) != FALSE);
    // GTK keeps no readable state for these: the window keeps what it was created with.
    if (command == "is_always_on_top")
        return JsonValue(w.settings.always_on_top);
    if (command == "is_maximizable")
        return JsonValue(w.settings.maximizable && w.settings.resizable);
    if (command == "is_minimizable")
        return JsonValue(w.settings.minimizable);
    if (command == "theme") {
        gboolean dark = FALSE;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
        return JsonValue(dark ? "dark" : "light");
    }
    if (command == "internal_toggle_maximize") {
        if (!w.settings.resizable || !w.settings.maximizable)
            return JsonValue{};
        if (state & GDK_WINDOW_STATE_MAXIMIZED)
            gtk_window_unmaximize(window);
        else
            gtk_window_maximize(window);
        return JsonValue{};
    }
    return std::nullopt;
}

std::optional<Result<JsonValue>> WebviewPlugin::invoke(std::string_view command, JsonValue const& args,
                                                       CommandCaller const& caller)
{
    if (command == "get_all_webviews") {
        JsonValue webviews = JsonValue::array();
        for (auto const& [label, entry] : m_windows)
            webviews.push_back({{"label", label}, {"windowLabel", label}});
        return webviews;
    }
    auto target = target_window(m_windows, args, caller);
    if (!target)
        return std::unexpected{target.error()};
    GtkAllocation a;
    gtk_widget_get_allocation((*target)->webview, &a);
    int const scale = gtk_widget_get_scale_factor((*target)->webview);
    if (command == "webview_size")
        return size_of(a.width * scale, a.height * scale);
    if (command == "webview_position")
        return position_of(a.x * scale, a.y * scale);
    return std::nullopt;
}

}  // namespace shell
