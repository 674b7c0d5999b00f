#include "shell/update/package_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace shell::update {
namespace {

// Pieces handed to read_all's sink: large enough that the system calls cost nothing next to hashing.
constexpr std::size_t kReadPiece = 256 * 1024;
// Tries at a free temporary name before giving up.
constexpr int kNameTries = 64;

std::string os_text(int error)
{
    return std::strerror(error);
}

// temporary_file_name's pattern with its placeholders filled at random.
std::string random_temporary_name(std::string_view file_name)
{
    static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = temporary_file_name(file_name);
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick{0, kLetters.size() - 1};
    for (std::size_t i = name.size() - TEMPORARY_NAME_RANDOM; i < name.size(); ++i)
        name[i] = kLetters[pick(random)];
    return name;
}

// Gives the unnamed file `fd` the name `name`. Through /proc the link needs no privilege; the direct
// form needs CAP_DAC_READ_SEARCH.
int link_unnamed(int fd, std::filesystem::path const& name)
{
    std::string const proc_path = fmt::format("/proc/self/fd/{}", fd);
    if (::linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    int const through_proc = errno;
    if (through_proc == EEXIST)
        return EEXIST;
    if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    return errno == EEXIST ? EEXIST : through_proc;
}

void sync_folder(std::filesystem::path const& folder)
{
    // Makes the rename itself durable; the new content is in place either way.
    UniqueFd fd{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

}  // namespace

PackageFile::PackageFile(UniqueFd fd, std::filesystem::path folder, std::optional<std::filesystem::path> path)
    : m_fd{std::move(fd)}, m_folder{std::move(folder)}, m_path{std::move(path)}
{}

PackageFile::PackageFile(PackageFile&& other) noexcept
    : m_fd{std::move(other.m_fd)}, m_folder{std::move(other.m_folder)},
      m_path{std::exchange(other.m_path, std::nullopt)}, m_size{std::exchange(other.m_size, 0)}
{}

PackageFile& PackageFile::operator=(PackageFile&& other) noexcept
{
    if (this != &other) {
        remove_name();
        m_fd = std::move(other.m_fd);
        m_folder = std::move(other.m_folder);
        m_path = std::exchange(other.m_path, std::nullopt);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

PackageFile::~PackageFile()
{
    remove_name();
}

void PackageFile::remove_name()
{
    if (m_path)
        ::unlink(m_path->c_str());
    m_path.reset();
}

Result<PackageFile> PackageFile::create(std::filesystem::path const& program, Naming naming)
{
    std::filesystem::path folder = program.parent_path();
    if (folder.empty())
        folder = ".";
    if (naming == Naming::UnnamedWherePossible) {
        UniqueFd fd{::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)};
        if (fd.get() >= 0)
            return PackageFile{std::move(fd), std::move(folder), std::nullopt};
        // File systems without unnamed files say so in one of these ways; anything else is a real failure.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return fail(fmt::format("cannot create a file for the update in {}: {}", folder.string(), os_text(errno)));
    }
    std::string pattern = (folder / temporary_file_name(program.filename().string())).string();
    UniqueFd fd{::mkostemp(pattern.data(), O_CLOEXEC)};
    if (fd.get() < 0)
        return fail(fmt::format("cannot create a file for the update in {}: {}", folder.string(), os_text(errno)));
    return PackageFile{std::move(fd), std::move(folder), std::filesystem::path{pattern}};
}

Result<void> PackageFile::append(std::span<char const> bytes)
{
    if (auto written = write_all(m_fd.get(), bytes); !written)
        return fail(fmt::format("cannot write the update to {}: {}", m_folder.string(), written.error().text()));
    m_size += bytes.size();
    return {};
}

Result<std::size_t> PackageFile::read_at(std::uint64_t offset, std::span<std::uint8_t> into) const
{
    std::size_t done = 0;
    while (done < into.size()) {
        ssize_t const n =
            ::pread(m_fd.get(), into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(fmt::format("cannot read the update in {}: {}", m_folder.string(), os_text(errno)));
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

Result<void> PackageFile::read_all(std::function<Result<void>(std::span<std::uint8_t const>)> const& sink) const
{
    std::vector<std::uint8_t> buffer(kReadPiece);
    for (std::uint64_t offset = 0;;) {
        auto const read = read_at(offset, buffer);
        if (!read)
            return std::unexpected{read.error()};
        if (*read == 0)
            return {};
        if (auto taken = sink(std::span{buffer}.first(*read)); !taken)
            return taken;
        offset += *read;
    }
}

Result<void> PackageFile::replace(std::filesystem::path const& target, mode_t mode) &&
{
    // Whatever happens, this object no longer holds a file afterwards.
    PackageFile file = std::move(*this);
    if (::fchmod(file.m_fd.get(), mode) != 0)
        return fail("cannot set the file mode: " + os_text(errno));
    if (::fsync(file.m_fd.get()) != 0)
        return fail("cannot flush to disk: " + os_text(errno));

    std::filesystem::path const folder = target.parent_path();
    if (!file.m_path) {
        int error = EEXIST;
        for (int attempt = 0; attempt < kNameTries && error == EEXIST; ++attempt) {
            std::filesystem::path const name = folder / random_temporary_name(target.filename().string());
            error = link_unnamed(file.m_fd.get(), name);
            if (error == 0)
                file.m_path = name;
        }
        if (!file.m_path)
            return fail("cannot name the new file: " + os_text(error));
    }
    if (::rename(file.m_path->c_str(), target.c_str()) != 0)
        return fail("cannot replace the file: " + os_text(errno));
    file.m_path.reset();  // it is the target now
    sync_folder(folder);
    return {};
}

Result<std::uint64_t> free_space(std::filesystem::path const& folder)
{
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0)
        return fail(fmt::format("cannot find the free space in {}: {}", folder.string(), os_text(errno)));
    return static_cast<std::uint64_t>(fs.f_bavail) * static_cast<std::uint64_t>(fs.f_frsize);
}

Error not_enough_space(std::filesystem::path const& folder, std::uint64_t needed, std::uint64_t available)
{
    return Error{fmt::format("not enough free space in {} for the update: it needs {} bytes, and {} bytes are free",
                             folder.string(), needed, available)};
}

}  // namespace shell::update
