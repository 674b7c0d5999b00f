// A file manager on the session bus: owns org.freedesktop.FileManager1 and records ShowItems calls.
// It runs its own main loop on a thread of its own, so the code under test may call it synchronously.
#pragma once
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace test_support {

// True when DBUS_SESSION_BUS_ADDRESS is set (tests run under dbus-run-session); tests that need the
// bus skip themselves otherwise.
bool has_session_bus();

class FakeFileManager {
public:
    // Owns the name on the session bus before it returns.
    FakeFileManager();
    FakeFileManager(FakeFileManager const&) = delete;
    FakeFileManager& operator=(FakeFileManager const&) = delete;
    // Releases the name before it returns, so a later test sees no file manager.
    ~FakeFileManager();

    // From now on every ShowItems call fails with this D-Bus error message (empty: succeed again).
    void fail_with(std::string message);
    // The URI lists of the ShowItems calls so far.
    std::vector<std::vector<std::string>> shown() const;
    std::vector<std::vector<std::string>>
    wait_for_shown(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds{60}) const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

}  // namespace test_support
