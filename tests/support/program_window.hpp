// Window tests: a build of the program started under the test's display, showing pages that a local
// server on the build's chat origin serves, and reporting back through requests to "/report?...".
#pragma once
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace test_support {

class PageServer {
public:
    // Serves `pages` (file name -> content) on 127.0.0.1:ZORVEL_TEST_PAGE_PORT.
    explicit PageServer(std::map<std::string, std::string> const& pages);
    // Every request path so far, oldest first.
    std::vector<std::string> requests() const;
    // Decoded value of the first "/report?<key>=<value>" request, waiting up to `timeout` for it.
    std::optional<std::string> wait_for_report(std::string const& key,
                                               std::chrono::milliseconds timeout = std::chrono::seconds{30}) const;

private:
    TempDir m_dir{"zorvel-pages"};
    std::optional<ChildProcess> m_process;
};

// A running program build (tests/<name>), ended when the object goes.
class ProgramWindow {
public:
    ProgramWindow(std::string const& build_name, std::vector<std::string> const& args = {},
                  std::vector<std::pair<std::string, std::string>> env = {});
    int stop() { return m_process.stop(); }
    // The X window id of the visible top-level window titled `title`, waiting for it.
    std::optional<std::string> wait_for_window(std::string const& title,
                                               std::chrono::milliseconds timeout = std::chrono::seconds{20}) const;

private:
    ChildProcess m_process;
};

// Output of a command run to its end (for xdotool and xprop).
std::string command_output(std::vector<std::string> const& argv);

}  // namespace test_support
