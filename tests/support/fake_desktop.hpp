// A desktop without a desktop session: the user's folders, a default browser and default applications
// that only record what they were asked to open, and settings in temporary folders.
#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace test_support {

class FakeDesktop {
public:
    // The one fake desktop of the test process. GLib reads XDG_DATA_HOME, XDG_CONFIG_HOME and
    // XDG_DATA_DIRS once per process, so the first call sets them for the rest of the process:
    //   XDG_CONFIG_HOME: user-dirs.dirs and mimeapps.list (a "recorder" app is the default for
    //     x-scheme-handler/http, x-scheme-handler/https, x-scheme-handler/mailto, application/pdf and
    //     text/plain);
    //   XDG_DATA_HOME: applications/recorder.desktop (Exec: a script that appends its arguments,
    //     one line per launch, to launches());
    //   XDG_DATA_DIRS: a folder with only the system's MIME database, so no installed application
    //     answers for any other type (a .zip or .docx therefore has no default application);
    //   HOME: unchanged.
    // Tests must not change these variables themselves.
    static FakeDesktop& shared();

    // Points XDG_DOWNLOAD_DIR of user-dirs.dirs at `dir` (created if missing), or removes the entry.
    void set_download_dir(std::optional<std::filesystem::path> const& dir);
    // A fresh empty download folder of its own, set as the download folder.
    std::filesystem::path fresh_download_dir();

    std::filesystem::path launches_file() const { return m_root / "launches.log"; }
    // Arguments of every launch of the recorder app so far (one entry per launch).
    std::vector<std::string> launches() const;
    // Waits until at least `count` launches are recorded; returns them (fewer on time-out).
    std::vector<std::string> wait_for_launches(std::size_t count,
                                               std::chrono::milliseconds timeout = std::chrono::seconds{60}) const;
    void clear_launches() const;

private:
    FakeDesktop();
    TempDir m_root_dir{"zorvel-desktop"};
    std::filesystem::path m_root;
    std::filesystem::path m_config;
    std::optional<TempDir> m_downloads;
};

}  // namespace test_support
