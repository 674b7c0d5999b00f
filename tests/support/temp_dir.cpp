#include "support/temp_dir.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace test_support {

TempDir::TempDir(std::string_view prefix)
{
    char const* tmp = std::getenv("TMPDIR");
    std::string pattern =
        (tmp && *tmp ? std::string{tmp} : std::string{"/tmp"}) + "/" + std::string{prefix} + "-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::system_error{errno, std::generic_category(), "mkdtemp " + pattern};
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Tests may leave read-only folders behind; make them writable so they can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator{m_path, ignored};
         it != std::filesystem::recursive_directory_iterator{}; it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            ::chmod(it->path().c_str(), 0755);
    }
    std::filesystem::remove_all(m_path, ignored);
}

void write_file(std::filesystem::path const& path, std::string_view content, unsigned mode)
{
    std::filesystem::create_directories(path.parent_path());
    {
        std::ofstream out{path, std::ios::binary | std::ios::trunc};
        if (!out)
            throw std::runtime_error{"cannot write " + path.string()};
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    ::chmod(path.c_str(), static_cast<mode_t>(mode));
}

std::string read_file(std::filesystem::path const& path)
{
    std::ifstream in{path, std::ios::binary};
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace test_support
