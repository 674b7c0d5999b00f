// A scratch folder for the targets that go through files: made once per process, removed at exit.
#pragma once
#include <glib.h>

#include <filesystem>
#include <string>

#include "fuzz_check.hpp"

namespace fuzz {

class ScratchFolder {
public:
    ScratchFolder()
    {
        namespace fs = std::filesystem;
        // On a memory file system where there is one, so that the fsync of every save costs nothing.
        fs::path const base = fs::is_directory("/dev/shm") ? fs::path{"/dev/shm"} : fs::temp_directory_path();
        std::string pattern = (base / "zorvel-fuzz-XXXXXX").string();
        FUZZ_CHECK(g_mkdtemp(pattern.data()) != nullptr);
        m_path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(ScratchFolder const&) = delete;
    ScratchFolder& operator=(ScratchFolder const&) = delete;

    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

inline std::filesystem::path const& scratch_folder()
{
    static ScratchFolder const folder;
    return folder.path();
}

}  // namespace fuzz
