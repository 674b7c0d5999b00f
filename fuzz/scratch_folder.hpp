// A scratch folder for the targets that go through files: made once per process, removed at exit.
#pragma once
#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_check.hpp"

namespace fuzz {

// On a memory file system where there is one, so that the fsync of every save costs nothing.
inline std::filesystem::path const& scratch_folder()
{
    static std::filesystem::path const folder = [] {
        namespace fs = std::filesystem;
        fs::path const base = fs::is_directory("/dev/shm") ? fs::path{"/dev/shm"} : fs::temp_directory_path();
        std::string pattern = (base / "zorvel-fuzz-XXXXXX").string();
        FUZZ_CHECK(g_mkdtemp(pattern.data()) != nullptr);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(scratch_folder(), ignored);
        });
        return fs::path{pattern};
    }();
    return folder;
}

}  // namespace fuzz
