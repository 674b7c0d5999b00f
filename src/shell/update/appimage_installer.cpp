#include "shell/update/appimage_installer.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::update {
namespace {

constexpr std::size_t kMagicBytes = 4;

bool is_elf(std::span<std::uint8_t const> bytes)
{
    return bytes.size() >= 4 && bytes[0] == 0x7f && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F';
}

bool is_gzip(std::span<std::uint8_t const> bytes)
{
    return bytes.size() >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b;
}

// The first bytes of a file, enough to tell its format.
Result<std::vector<std::uint8_t>> magic_of(PackageFile const& file)
{
    std::vector<std::uint8_t> magic(kMagicBytes);
    auto const read = file.read_at(0, magic);
    if (!read)
        return std::unexpected{read.error()};
    magic.resize(*read);
    return magic;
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

// Feeds the archive reader from the package file, one block at a time.
struct ArchiveSource {
    PackageFile const* file;
    std::uint64_t offset{0};
    std::array<std::uint8_t, 64 * 1024> block{};
};

la_ssize_t read_block(archive* a, void* client, void const** block)
{
    auto* source = static_cast<ArchiveSource*>(client);
    auto const read = source->file->read_at(source->offset, source->block);
    if (!read) {
        archive_set_error(a, EIO, "%s", read.error().text().c_str());
        return -1;
    }
    source->offset += *read;
    *block = source->block.data();
    return static_cast<la_ssize_t>(*read);
}

// The first regular file of the gzip tar archive `package` that is an ELF executable, written to a
// file of its own beside `target`, entry by entry and block by block.
Result<PackageFile> program_from_archive(PackageFile const& package, std::filesystem::path const& target)
{
    ArchiveReader reader{archive_read_new()};
    if (!reader)
        return fail("failed to create the archive reader");
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    ArchiveSource source{.file = &package};
    if (archive_read_open(reader.get(), &source, nullptr, read_block, nullptr) != ARCHIVE_OK)
        return fail(archive_failure(reader.get(), "failed to open the update archive"));

    std::optional<PackageFile> program;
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
        if (archive_entry_size_is_set(entry)) {
            auto const size = static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
            auto const free = free_space(target.parent_path());
            if (!free)
                return std::unexpected{free.error()};
            if (size > *free)
                return std::unexpected{not_enough_space(target.parent_path(), size, *free)};
        }
        auto file = PackageFile::create(target);
        if (!file)
            return std::unexpected{file.error()};
        std::array<char, 64 * 1024> buffer{};
        for (;;) {
            la_ssize_t const n = archive_read_data(reader.get(), buffer.data(), buffer.size());
            if (n < 0)
                return fail(archive_failure(reader.get(), "failed to read the update archive"));
            if (n == 0)
                break;
            if (auto written = file->append(std::span{buffer}.first(static_cast<std::size_t>(n))); !written)
                return std::unexpected{written.error()};
        }
        auto const magic = magic_of(*file);
        if (!magic)
            return std::unexpected{magic.error()};
        if (is_elf(*magic))
            program = std::move(*file);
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

Result<void> install_appimage(std::filesystem::path const& appimage, PackageFile package)
{
    // APPIMAGE may name a link (a stable name for the current release): the file it leads to is
    // replaced, and the link is kept.
    auto target = installed_program_file(appimage);
    if (!target)
        return std::unexpected{target.error()};

    auto const magic = magic_of(package);
    if (!magic)
        return std::unexpected{magic.error()};
    std::optional<PackageFile> program;
    if (is_elf(*magic)) {
        program = std::move(package);
    } else if (is_gzip(*magic)) {
        auto extracted = program_from_archive(package, *target);
        if (!extracted)
            return std::unexpected{extracted.error()};
        program = std::move(*extracted);
    } else {
        return fail("invalid updater binary format");
    }

    // Keep the permissions of the program being replaced; it must stay executable.
    mode_t mode = 0755;
    if (struct stat st{}; ::stat(target->c_str(), &st) == 0)
        mode = (st.st_mode & 07777) | S_IXUSR;

    if (auto replaced = std::move(*program).replace(*target, mode); !replaced)
        return fail(fmt::format("failed to write the update to {}: {}", target->string(), replaced.error().text()));
    return {};
}

}  // namespace shell::update
