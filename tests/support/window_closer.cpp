#include "support/window_closer.hpp"

#include <dlfcn.h>

// Last: its macros (None, Bool, Status) would clash with names in other headers.
#include <X11/Xlib.h>

namespace test_support {

// libX11 is loaded at run time, so tests that never close a window need no link to it.
struct WindowCloser::Connection {
    void* lib{nullptr};
    Display* (*open)(char const*){nullptr};
    Atom (*atom)(Display*, char const*, Bool){nullptr};
    Status (*send)(Display*, Window, Bool, long, XEvent*){nullptr};
    int (*flush)(Display*){nullptr};
    int (*close)(Display*){nullptr};
    XErrorHandler (*on_error)(XErrorHandler){nullptr};
    Display* display{nullptr};
    Atom protocols{0};
    Atom delete_window{0};
};

WindowCloser::WindowCloser() : m_connection{std::make_unique<Connection>()}
{
    Connection& c = *m_connection;
    c.lib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!c.lib)
        return;
    c.open = reinterpret_cast<decltype(c.open)>(::dlsym(c.lib, "XOpenDisplay"));
    c.atom = reinterpret_cast<decltype(c.atom)>(::dlsym(c.lib, "XInternAtom"));
    c.send = reinterpret_cast<decltype(c.send)>(::dlsym(c.lib, "XSendEvent"));
    c.flush = reinterpret_cast<decltype(c.flush)>(::dlsym(c.lib, "XFlush"));
    c.close = reinterpret_cast<decltype(c.close)>(::dlsym(c.lib, "XCloseDisplay"));
    c.on_error = reinterpret_cast<decltype(c.on_error)>(::dlsym(c.lib, "XSetErrorHandler"));
    if (!c.open || !c.atom || !c.send || !c.flush || !c.close || !c.on_error)
        return;
    c.on_error([](Display*, XErrorEvent*) { return 0; });  // a window already gone is no failure
    c.display = c.open(nullptr);
    if (c.display) {
        c.protocols = c.atom(c.display, "WM_PROTOCOLS", False);
        c.delete_window = c.atom(c.display, "WM_DELETE_WINDOW", False);
    }
}

WindowCloser::~WindowCloser()
{
    if (m_connection->display)
        m_connection->close(m_connection->display);
    if (m_connection->lib)
        ::dlclose(m_connection->lib);
}

bool WindowCloser::ready() const
{
    return m_connection->display != nullptr;
}

void WindowCloser::close(std::string const& window_id)
{
    Connection& c = *m_connection;
    if (!c.display)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(std::stoul(window_id));
    event.xclient.message_type = c.protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(c.delete_window);
    event.xclient.data.l[1] = CurrentTime;
    c.send(c.display, event.xclient.window, False, NoEventMask, &event);
    c.flush(c.display);
}

void close_window(std::string const& window_id)
{
    WindowCloser closer;
    closer.close(window_id);
}

}  // namespace test_support
