#include "shell/base/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace shell {

namespace {

std::string os_text(int error)
{
    return std::strerror(error);
}

// A temporary file that is removed unless it was renamed into place.
class TemporaryPath {
public:
    explicit TemporaryPath(std::filesystem::path path) : m_path{std::move(path)} {}
    TemporaryPath(TemporaryPath const&) = delete;
    TemporaryPath& operator=(TemporaryPath const&) = delete;
    ~TemporaryPath()
    {
        if (!m_committed)
            ::unlink(m_path.c_str());
    }
    std::filesystem::path const& path() const { return m_path; }
    void commit() { m_committed = true; }

private:
    std::filesystem::path m_path;
    bool m_committed{false};
};

}  // namespace

UniqueFd::UniqueFd(UniqueFd&& other) noexcept : m_fd{std::exchange(other.m_fd, -1)} {}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

UniqueFd::~UniqueFd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Result<void> UniqueFd::close()
{
    if (m_fd < 0)
        return {};
    // On Linux the descriptor is gone even when close is interrupted.
    if (::close(std::exchange(m_fd, -1)) != 0 && errno != EINTR)
        return fail(os_text(errno));
    return {};
}

Result<void> write_all(int fd, std::span<char const> bytes)
{
    while (!bytes.empty()) {
        ssize_t const written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(os_text(errno));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

std::string temporary_file_name(std::string_view file_name)
{
    return "." + std::string{file_name} + ".tmp-" + std::string(TEMPORARY_NAME_RANDOM, 'X');
}

Result<void> replace_file_atomically(std::filesystem::path const& target, std::span<char const> content,
                                     std::optional<mode_t> mode)
{
    std::string pattern = (target.parent_path() / temporary_file_name(target.filename().string())).string();
    UniqueFd fd{::mkostemp(pattern.data(), O_CLOEXEC)};
    if (fd.get() < 0)
        return fail("cannot create a temporary file: " + os_text(errno));
    TemporaryPath temporary{pattern};
    if (auto written = write_all(fd.get(), content); !written)
        return fail("cannot write: " + written.error().text());
    if (mode && ::fchmod(fd.get(), *mode) != 0)
        return fail("cannot set the file mode: " + os_text(errno));
    if (::fsync(fd.get()) != 0)
        return fail("cannot flush to disk: " + os_text(errno));
    if (auto closed = fd.close(); !closed)
        return fail("cannot write: " + closed.error().text());
    if (::rename(temporary.path().c_str(), target.c_str()) != 0)
        return fail("cannot replace the file: " + os_text(errno));
    temporary.commit();
    // Make the rename itself durable; the new content is in place either way.
    UniqueFd folder{::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folder.get() >= 0)
        ::fsync(folder.get());
    return {};
}

}  // namespace shell
