#include "shell/update/appimage_installer.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::update {
namespace {

bool is_elf(std::span<std::uint8_t const> bytes)
{
    return bytes.size() >= 4 && bytes[0] == 0x7f && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F';
}

bool is_gzip(std::span<std::uint8_t const> bytes)
{
    return bytes.size() >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b;
}

struct ArchiveReadDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveReadDeleter>;

// An entry path must stay inside the folder it would be extracted to.
bool entry_path_is_contained(std::string_view path)
{
    if (path.empty() || path.front() == '/')
        return false;
    while (!path.empty()) {
        auto const slash = path.find('/');
        if (path.substr(0, slash) == "..")
            return false;
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    return true;
}

std::string archive_failure(archive* a, std::string_view what)
{
    char const* text = archive_error_string(a);
    return fmt::format("{}: {}", what, text ? text : "unknown archive error");
}

// The program inside a gzip tar archive.
Result<std::vector<std::uint8_t>> program_from_archive(std::span<std::uint8_t const> package)
{
    ArchiveReader reader{archive_read_new()};
    if (!reader)
        return fail("failed to create the archive reader");
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_memory(reader.get(), package.data(), package.size()) != ARCHIVE_OK)
        return fail(archive_failure(reader.get(), "failed to open the update archive"));

    std::optional<std::vector<std::uint8_t>> program;
    for (;;) {
        archive_entry* entry = nullptr;
        int const status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            return fail(archive_failure(reader.get(), "failed to read the update archive"));
        char const* name = archive_entry_pathname(entry);
        std::string_view const path = name ? name : "";
        if (!entry_path_is_contained(path))
            return fail(fmt::format("the update archive holds the entry `{}`, which leaves its folder", path));
        // Only regular files are considered; links, devices and folders are never taken.
        if (program || archive_entry_filetype(entry) != AE_IFREG)
            continue;
        std::vector<std::uint8_t> data;
        std::array<std::uint8_t, 64 * 1024> buffer{};
        for (;;) {
            la_ssize_t const n = archive_read_data(reader.get(), buffer.data(), buffer.size());
            if (n < 0)
                return fail(archive_failure(reader.get(), "failed to read the update archive"));
            if (n == 0)
                break;
            data.insert(data.end(), buffer.begin(), buffer.begin() + n);
        }
        if (is_elf(data))
            program = std::move(data);
    }
    if (!program)
        return fail("binary for the current target not found in the archive");
    return std::move(*program);
}

// Closes the descriptor and removes the temporary file unless it was committed.
class TemporaryFile {
public:
    static Result<TemporaryFile> create_beside(std::filesystem::path const& target)
    {
        std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
        int const fd = mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0)
            return fail(fmt::format("failed to create a temporary file beside {}: {}", target.string(),
                                    std::strerror(errno)));
        return TemporaryFile{fd, pattern};
    }
    TemporaryFile(TemporaryFile&& other) noexcept
        : m_fd{std::exchange(other.m_fd, -1)}, m_path{std::move(other.m_path)}, m_committed{other.m_committed}
    {
        other.m_committed = true;
    }
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    ~TemporaryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_committed)
            ::unlink(m_path.c_str());
    }

    Result<void> write_all(std::span<std::uint8_t const> bytes)
    {
        while (!bytes.empty()) {
            ssize_t const n = ::write(m_fd, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return fail(fmt::format("failed to write the update: {}", std::strerror(n < 0 ? errno : EIO)));
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        }
        return {};
    }

    // Sets the mode, flushes to disk and moves the file over `target` in one step.
    Result<void> commit(std::filesystem::path const& target, mode_t mode)
    {
        if (::fchmod(m_fd, mode) != 0)
            return fail(fmt::format("failed to set the mode of the update: {}", std::strerror(errno)));
        if (::fsync(m_fd) != 0)
            return fail(fmt::format("failed to flush the update to disk: {}", std::strerror(errno)));
        if (::close(std::exchange(m_fd, -1)) != 0)
            return fail(fmt::format("failed to close the update: {}", std::strerror(errno)));
        if (::rename(m_path.c_str(), target.c_str()) != 0)
            return fail(fmt::format("failed to move the update to {}: {}", target.string(), std::strerror(errno)));
        m_committed = true;
        return {};
    }

private:
    TemporaryFile(int fd, std::string path) : m_fd{fd}, m_path{std::move(path)} {}
    int m_fd{-1};
    std::string m_path;
    bool m_committed{false};
};

}  // namespace

Result<void> install_appimage(std::filesystem::path const& appimage, std::span<std::uint8_t const> package)
{
    std::vector<std::uint8_t> from_archive;
    std::span<std::uint8_t const> program;
    if (is_elf(package)) {
        program = package;
    } else if (is_gzip(package)) {
        auto extracted = program_from_archive(package);
        if (!extracted)
            return std::unexpected{extracted.error()};
        from_archive = std::move(*extracted);
        program = from_archive;
    } else {
        return fail("invalid updater binary format");
    }

    // Keep the permissions of the program being replaced; it must stay executable.
    mode_t mode = 0755;
    if (struct stat st{}; ::stat(appimage.c_str(), &st) == 0)
        mode = (st.st_mode & 07777) | S_IXUSR;

    auto temporary = TemporaryFile::create_beside(appimage);
    if (!temporary)
        return std::unexpected{temporary.error()};
    if (auto written = temporary->write_all(program); !written)
        return written;
    return temporary->commit(appimage, mode);
}

}  // namespace shell::update
