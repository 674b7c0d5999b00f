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
                                               std::chrono::milliseconds timeout = std::chrono::seconds{60}) const;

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
    pid_t pid() const { return m_process.pid(); }
    // The wait status once the program has ended by itself within `timeout` (see waitpid).
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout) { return m_process.wait_for_exit(timeout); }
    // The X window id of the visible top-level window titled `title`, waiting for it.
    std::optional<std::string> wait_for_window(std::string const& title,
                                               std::chrono::milliseconds timeout = std::chrono::seconds{60}) const;

private:
    ChildProcess m_process;
};

// The page script helpers every test page gets: report(key, value) sends "/report?key=<JSON>", and
// call(key, command, args) invokes a command and reports {ok: value} or {error: message, isError}.
inline constexpr char REPORT_SCRIPT[] =
    "function report(k, v) { fetch('/report?' + k + '=' + encodeURIComponent(JSON.stringify(v))); }\n"
    "function call(k, cmd, args) { window.zorvel.invoke(cmd, args).then(v => report(k, {ok: v}), "
    "e => report(k, {error: e.message, isError: e instanceof Error})); }\n";

// A test page titled "chat" that runs `script` after `body`, with the report helpers.
std::string report_page(std::string const& script, std::string const& body = "");

// Output of a command run to its end (for xdotool and xprop).
std::string command_output(std::vector<std::string> const& argv);

}  // namespace test_support
