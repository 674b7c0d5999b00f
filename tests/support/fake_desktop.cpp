#include "support/fake_desktop.hpp"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace test_support {

namespace {

constexpr char const* kMimeTypes[] = {"x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
                                      "application/pdf", "text/plain"};

}  // namespace

FakeDesktop& FakeDesktop::shared()
{
    static FakeDesktop desktop;
    return desktop;
}

FakeDesktop::FakeDesktop() : m_root{m_root_dir.path()}, m_config{m_root / "config"}
{
    std::filesystem::path const data = m_root / "data";
    std::filesystem::path const system = m_root / "system";
    std::filesystem::create_directories(system);
    std::filesystem::create_directories(m_config);
    if (std::filesystem::exists("/usr/share/mime"))
        std::filesystem::create_directory_symlink("/usr/share/mime", system / "mime");
    // GTK and WebKit abort without the GSettings schemas.
    if (std::filesystem::exists("/usr/share/glib-2.0"))
        std::filesystem::create_directory_symlink("/usr/share/glib-2.0", system / "glib-2.0");

    std::filesystem::path const recorder = m_root / "record.sh";
    write_file(recorder, "#!/bin/sh\necho \"$*\" >> '" + launches_file().string() + "'\n", 0755);

    std::string mime_list;
    std::string defaults = "[Default Applications]\n";
    for (char const* type : kMimeTypes) {
        mime_list += std::string{type} + ";";
        defaults += std::string{type} + "=zorvel-recorder.desktop\n";
    }
    write_file(data / "applications" / "zorvel-recorder.desktop",
               "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + recorder.string() +
                   " %u\nMimeType=" + mime_list + "\nNoDisplay=true\n");
    write_file(m_config / "mimeapps.list", defaults);
    write_file(launches_file(), "");
    set_download_dir(std::nullopt);

    ::setenv("XDG_CONFIG_HOME", m_config.c_str(), 1);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", system.c_str(), 1);
}

void FakeDesktop::set_download_dir(std::optional<std::filesystem::path> const& dir)
{
    std::string settings = "# written by the test\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n";
    if (dir) {
        std::filesystem::create_directories(*dir);
        settings += "XDG_DOWNLOAD_DIR=\"" + dir->string() + "\"\n";
    }
    std::filesystem::path const temp = m_config / "user-dirs.dirs.new";
    write_file(temp, settings);
    std::filesystem::rename(temp, m_config / "user-dirs.dirs");
}

std::filesystem::path FakeDesktop::fresh_download_dir()
{
    m_downloads.reset();
    m_downloads.emplace("zorvel-downloads");
    set_download_dir(m_downloads->path());
    return m_downloads->path();
}

std::vector<std::string> FakeDesktop::launches() const
{
    std::vector<std::string> out;
    std::istringstream in{read_file(launches_file())};
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::vector<std::string> FakeDesktop::wait_for_launches(std::size_t count, std::chrono::milliseconds timeout) const
{
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto found = launches();
        if (found.size() >= count || std::chrono::steady_clock::now() >= deadline)
            return found;
        std::this_thread::sleep_for(std::chrono::milliseconds{20});
    }
}

void FakeDesktop::clear_launches() const
{
    write_file(launches_file(), "");
}

}  // namespace test_support
