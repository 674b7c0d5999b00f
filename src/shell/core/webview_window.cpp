// Creating a window with its webview, and the webview's hooks for new windows and navigations.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>

#include "shell/app/data_folder.hpp"
#include "shell/core/application_impl.hpp"
#include "shell/core/webview_bridge.hpp"

namespace shell {

namespace {

// Per-webview state, owned by the webview (released with it).
struct WebviewState {
    std::string window_label;
    NewWindowHandler on_new_window;
    NavigationHandler on_navigation;
    std::unique_ptr<WebviewBridge> bridge;
};

void delete_webview_state(gpointer p)
{
    std::unique_ptr<WebviewState>{static_cast<WebviewState*>(p)};
}

std::optional<ParsedUrl> request_url(WebKitNavigationAction* action)
{
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    char const* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri)
        return std::nullopt;
    auto parsed = ParsedUrl::parse(uri);
    if (!parsed)
        return std::nullopt;
    return std::move(*parsed);
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data)
{
    auto* state = static_cast<WebviewState*>(data);
    if (auto url = request_url(action); url && state->on_new_window)
        state->on_new_window(std::move(*url));
    return nullptr;  // the new window itself is always refused
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto* state = static_cast<WebviewState*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !state->on_navigation)
        return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    auto url = request_url(webkit_navigation_policy_decision_get_navigation_action(navigation));
    if (!url || state->on_navigation(*url))
        return FALSE;  // the default decision lets it proceed
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void on_window_destroy(GtkWidget* widget, gpointer data)
{
    auto* impl = static_cast<Application::Impl*>(data);
    std::erase_if(impl->windows, [&](auto const& entry) { return entry.second.window == widget; });
    if (impl->windows.empty())
        gtk_main_quit();
}

void apply_settings(GtkWindow* window, WindowSettings const& s, std::optional<Icon> const& icon)
{
    gtk_window_set_title(window, s.title.value_or("zorvel").c_str());
    gtk_window_set_default_size(window, static_cast<int>(s.width), static_cast<int>(s.height));
    GdkGeometry hints{};
    int mask = 0;
    if (s.min_width || s.min_height) {
        hints.min_width = static_cast<int>(s.min_width.value_or(0));
        hints.min_height = static_cast<int>(s.min_height.value_or(0));
        mask |= GDK_HINT_MIN_SIZE;
    }
    if (s.max_width || s.max_height) {
        hints.max_width = s.max_width ? static_cast<int>(*s.max_width) : G_MAXINT;
        hints.max_height = s.max_height ? static_cast<int>(*s.max_height) : G_MAXINT;
        mask |= GDK_HINT_MAX_SIZE;
    }
    if (mask)
        gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
    if (s.center)
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    else if (s.x && s.y)
        gtk_window_move(window, static_cast<int>(*s.x), static_cast<int>(*s.y));
    gtk_window_set_resizable(window, s.resizable);
    gtk_window_set_decorated(window, s.decorations);
    gtk_window_set_deletable(window, s.closable);
    gtk_window_set_keep_above(window, s.always_on_top);
    gtk_window_set_keep_below(window, s.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(window, s.skip_taskbar);
    gtk_window_set_accept_focus(window, s.focusable);
    if (s.visible_on_all_workspaces)
        gtk_window_stick(window);
    if (s.maximized)
        gtk_window_maximize(window);
    if (s.fullscreen)
        gtk_window_fullscreen(window);
    if (icon && icon->width > 0 && icon->height > 0) {
        // The pixels are static data: the pixbuf refers to them without copying.
        auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(icon->rgba.data(), GDK_COLORSPACE_RGB, TRUE,
                                                                            8, icon->width, icon->height,
                                                                            icon->width * 4, nullptr, nullptr));
        gtk_window_set_icon(window, pixbuf.get());
    }
}

}  // namespace

WebKitWebContext* Application::Impl::ensure_web_context()
{
    if (web_context)
        return web_context.get();
    // The webview's per-user data lives in a folder of its own under the identifier's folder, apart from
    // the pages' stores there, whose names can never reach it.
    std::string const& id = state->context->config.identifier;
    auto const data_dir = std::filesystem::path{g_get_user_data_dir()} / id;
    move_webview_data(data_dir);
    auto const webview_dir = data_dir / WEBVIEW_DATA_FOLDER;
    auto cache_dir = std::filesystem::path{g_get_user_cache_dir()} / id;
    auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", webview_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
    web_context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    return web_context.get();
}

Result<void> Application::Impl::create_window(WindowBuilder builder)
{
    WindowSettings const& s = builder.settings();
    if (windows.contains(s.label))
        return fail("a window with the label `" + s.label + "` already exists");

    auto webview_state = std::make_unique<WebviewState>();
    webview_state->window_label = s.label;
    webview_state->on_new_window = builder.new_window_handler();
    webview_state->on_navigation = builder.navigation_handler();

    auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    webview_state->bridge = std::make_unique<WebviewBridge>(ApplicationHandle{state}, s.label, s.label, content.get());

    GtkWidget* webview = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ensure_web_context(),
                                                 "user-content-manager", content.get(), nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(webview));
    // Script-opened windows must reach the new-window hook rather than being dropped silently.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    webkit_settings_set_enable_javascript(settings, !s.javascript_disabled);
    webkit_settings_set_enable_developer_extras(settings, s.devtools.value_or(false));
    if (s.user_agent)
        webkit_settings_set_user_agent(settings, s.user_agent->c_str());

    WebviewState* raw_state = webview_state.get();
    g_object_set_data_full(G_OBJECT(webview), "zorvel-webview-state", webview_state.release(), delete_webview_state);
    g_signal_connect(webview, "create", G_CALLBACK(on_create), raw_state);
    g_signal_connect(webview, "decide-policy", G_CALLBACK(on_decide_policy), raw_state);
    raw_state->bridge->attach(WEBKIT_WEB_VIEW(webview));

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    apply_settings(GTK_WINDOW(window), s, state->context->default_window_icon);
    gtk_container_add(GTK_CONTAINER(window), webview);
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), this);
    windows.emplace(s.label, OpenWindow{window, webview, s});

    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(webview), builder.page().href().c_str());
    if (s.visible) {
        gtk_widget_show_all(window);
        if (s.focus)
            gtk_window_present(GTK_WINDOW(window));
    }
    return {};
}

void Application::Impl::emit(RunEvent event)
{
    if (run_event_handler)
        run_event_handler(ApplicationHandle{state}, event);
}

}  // namespace shell
