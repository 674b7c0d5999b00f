// A window about to be created: its record and the hooks of its webview.
#pragma once
#include <functional>

#include "shell/app/config.hpp"
#include "shell/url/url.hpp"

namespace shell {

// Answers a page's request for a new window. New windows are never opened by the shell: the
// handler only decides what else happens with the link.
using NewWindowHandler = std::function<void(ParsedUrl url)>;
// Answers a navigation of the page: true lets it proceed, false cancels it.
using NavigationHandler = std::function<bool(ParsedUrl const& url)>;

class WindowBuilder {
public:
    WindowBuilder(WindowSettings settings, ParsedUrl page) : m_settings{std::move(settings)}, m_page{std::move(page)} {}

    // Only requests whose URL parses reach the handlers: other new windows are refused, other
    // navigations proceed.
    WindowBuilder& on_new_window(NewWindowHandler handler)
    {
        m_on_new_window = std::move(handler);
        return *this;
    }
    WindowBuilder& on_navigation(NavigationHandler handler)
    {
        m_on_navigation = std::move(handler);
        return *this;
    }

    WindowSettings const& settings() const { return m_settings; }
    ParsedUrl const& page() const { return m_page; }
    NewWindowHandler const& new_window_handler() const { return m_on_new_window; }
    NavigationHandler const& navigation_handler() const { return m_on_navigation; }

private:
    WindowSettings m_settings;
    ParsedUrl m_page;
    NewWindowHandler m_on_new_window;
    NavigationHandler m_on_navigation;
};

}  // namespace shell
