// A temporary directory that is removed with everything in it when the object goes.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

class TempDir {
public:
    // Makes a fresh directory under $TMPDIR (or /tmp) named after `prefix`.
    explicit TempDir(std::string_view prefix = "zorvel-test");
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;
    ~TempDir();

    std::filesystem::path const& path() const { return m_path; }
    // path() / relative
    std::filesystem::path operator/(std::filesystem::path const& relative) const { return m_path / relative; }

private:
    std::filesystem::path m_path;
};

// Writes `content` to `path`, creating the parent folders; the file gets `mode` (e.g. 0755 for scripts).
void write_file(std::filesystem::path const& path, std::string_view content, unsigned mode = 0644);
// The whole content of a file; empty when it cannot be read.
std::string read_file(std::filesystem::path const& path);

}  // namespace test_support
