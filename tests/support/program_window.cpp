#include "support/program_window.hpp"

#include <thread>

#include "shell/base/text_encoding.hpp"

namespace test_support {

PageServer::PageServer(std::map<std::string, std::string> const& pages)
{
    for (auto const& [name, content] : pages)
        write_file(m_dir / "root" / name, content);
    write_file(m_dir / "requests.log", "");
    m_process.emplace(ChildProcess::start({"python3", std::string{ZORVEL_SOURCE_DIR} + "/tests/support/page_server.py",
                                           "--port", std::to_string(ZORVEL_TEST_PAGE_PORT), "--root",
                                           (m_dir / "root").string(), "--log", (m_dir / "requests.log").string()}));
    m_process->read_line(std::chrono::seconds{60});
}

std::vector<std::string> PageServer::requests() const
{
    std::vector<std::string> lines;
    std::string all = read_file(m_dir / "requests.log");
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string::npos)
            break;
        lines.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::optional<std::string> PageServer::wait_for_report(std::string const& key, std::chrono::milliseconds timeout) const
{
    std::string const prefix = "/report?" + key + "=";
    auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        for (auto const& line : requests())
            if (line.starts_with(prefix))
                return shell::percent_decode_bytes(line.substr(prefix.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds{100});
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

ProgramWindow::ProgramWindow(std::string const& build_name, std::vector<std::string> const& args,
                             std::vector<std::pair<std::string, std::string>> env)
    : m_process{[&] {
          std::vector<std::string> argv{std::string{ZORVEL_BINARY_DIR} + "/tests/" + build_name};
          argv.insert(argv.end(), args.begin(), args.end());
          ProcessOptions options;
          options.env = std::move(env);
          return ChildProcess::start(argv, options);
      }()}
{}

std::optional<std::string> ProgramWindow::wait_for_window(std::string const& title,
                                                          std::chrono::milliseconds timeout) const
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        std::string out = command_output({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
        if (auto end = out.find('\n'); end != std::string::npos && end > 0)
            return out.substr(0, end);
        std::this_thread::sleep_for(std::chrono::milliseconds{200});
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

std::string report_page(std::string const& script, std::string const& body)
{
    return "<!doctype html><html><head><title>chat</title></head><body>" + body + "<script>\n" + REPORT_SCRIPT +
           script + "\n</script></body></html>";
}

std::string command_output(std::vector<std::string> const& argv)
{
    return run(argv).out;
}

}  // namespace test_support
