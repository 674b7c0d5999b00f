// Asks a window to close as a window manager does (a WM_PROTOCOLS client message carrying
// WM_DELETE_WINDOW), from the test process itself, so the request goes out at a moment the test chooses.
#pragma once
#include <memory>
#include <string>

namespace test_support {

class WindowCloser {
public:
    WindowCloser();
    WindowCloser(WindowCloser const&) = delete;
    WindowCloser& operator=(WindowCloser const&) = delete;
    ~WindowCloser();

    // The X server answered and libX11 could be loaded.
    bool ready() const;
    // Sends the close request to the window with this X id; a window already gone is no failure.
    void close(std::string const& window_id);

    struct Connection;

private:
    std::unique_ptr<Connection> m_connection;
};

// One close request through a connection of its own.
void close_window(std::string const& window_id);

}  // namespace test_support
