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

#include "shell/base/file_io.hpp"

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

}  // namespace

Result<std::filesystem::path> installed_program_file(std::filesystem::path const& appimage)
{
    std::error_code error;
    auto target = std::filesystem::canonical(appimage, error);
    if (error)
        return fail(fmt::format("the AppImage {} cannot be found: {}", appimage.string(), error.message()));
    if (!std::filesystem::is_regular_file(target, error))
        return fail(fmt::format("the AppImage {} is not a regular file", appimage.string()));
    return target;
}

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

    // APPIMAGE may name a link (a stable name for the current release): the file it leads to is
    // replaced, and the link is kept.
    auto target = installed_program_file(appimage);
    if (!target)
        return std::unexpected{target.error()};

    // Keep the permissions of the program being replaced; it must stay executable.
    mode_t mode = 0755;
    if (struct stat st{}; ::stat(target->c_str(), &st) == 0)
        mode = (st.st_mode & 07777) | S_IXUSR;

    auto bytes = std::span<char const>{reinterpret_cast<char const*>(program.data()), program.size()};
    if (auto replaced = replace_file_atomically(*target, bytes, mode); !replaced)
        return fail(fmt::format("failed to write the update to {}: {}", target->string(), replaced.error().text()));
    return {};
}

}  // namespace shell::update
