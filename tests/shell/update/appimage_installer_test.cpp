#include "shell/update/appimage_installer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/base/json.hpp"
#include "shell/update/file_size_limit.hpp"
#include "shell/update/folder_state.hpp"
#include "shell/update/signing_key.hpp"
#include "shell/update/update_service.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace {

namespace fs = std::filesystem;
using shell::update::install_appimage;
using shell::update::PackageFile;
using test_support::read_file;

struct TarEntry {
    std::string name;
    std::string content;
    std::string type = "file";  // "file", "dir" or "symlink" (content is the link target)
};

// A gzip tar archive made by Python's tarfile, which writes names exactly as given.
std::string make_tar_gz(fs::path const& dir, std::vector<TarEntry> const& entries)
{
    shell::JsonValue list = shell::JsonValue::array();
    for (auto const& e : entries) {
        auto const content_file = dir / ("content-" + std::to_string(list.size()));
        test_support::write_file(content_file, e.content);
        list.push_back({{"name", e.name},
                        {"file", content_file.string()},
                        {"type", e.type},
                        {"target", e.type == "symlink" ? e.content : std::string{}}});
    }
    auto const spec = dir / "entries.json";
    auto const out = dir / "package.tar.gz";
    test_support::write_file(spec, list.dump());
    constexpr char const* kScript = R"(
import io, json, sys, tarfile
entries = json.load(open(sys.argv[1]))
with tarfile.open(sys.argv[2], "w:gz") as tar:
    for e in entries:
        info = tarfile.TarInfo(e["name"])
        if e["type"] == "dir":
            info.type = tarfile.DIRTYPE
            info.mode = 0o755
            tar.addfile(info)
        elif e["type"] == "symlink":
            info.type = tarfile.SYMTYPE
            info.linkname = e["target"]
            tar.addfile(info)
        else:
            data = open(e["file"], "rb").read()
            info.size = len(data)
            info.mode = 0o755
            tar.addfile(info, io.BytesIO(data))
)";
    auto const made = test_support::run({"python3", "-c", kScript, spec.string(), out.string()});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    return read_file(out);
}

class AppImageInstall : public testing::Test {
protected:
    void SetUp() override
    {
        m_old = read_file("/bin/true");
        m_new = read_file("/bin/echo");
        ASSERT_TRUE(m_old.starts_with("\x7f"
                                      "ELF"));
        ASSERT_TRUE(m_new.starts_with("\x7f"
                                      "ELF"));
        ASSERT_NE(m_old, m_new);
        test_support::write_file(appimage(), m_old, 0755);
    }

    fs::path appimage() const { return m_dir / "zorvel.AppImage"; }
    fs::path const& dir() const { return m_dir.path(); }

    // A downloaded package with `bytes`, beside `program` (the AppImage unless given).
    PackageFile package_of(std::string_view bytes, std::optional<fs::path> program = std::nullopt) const
    {
        auto file = PackageFile::create(program.value_or(appimage()));
        EXPECT_TRUE(file) << file.error().text();
        EXPECT_TRUE(file->append(bytes));
        return std::move(file.value());
    }

    // The folder holds nothing but the AppImage (no temporary file left behind, named or not).
    void expect_only_the_appimage() const
    {
        EXPECT_EQ(update_test::names_in(m_dir.path()), std::vector<std::string>{"zorvel.AppImage"});
        EXPECT_EQ(update_test::open_files_in(m_dir.path()), std::vector<std::string>{});
    }

    void expect_new_program_runs() const
    {
        EXPECT_EQ(read_file(appimage()), m_new);
        auto const ran = test_support::run({appimage().string(), "replaced"});
        EXPECT_EQ(ran.exit_code, 0);
        EXPECT_EQ(ran.out, "replaced\n");
    }

    test_support::TempDir m_dir{"zorvel-install"};
    test_support::TempDir m_work{"zorvel-install-work"};
    std::string m_old;
    std::string m_new;
};

TEST_F(AppImageInstall, ElfPackageReplacesTheProgram)
{
    ASSERT_TRUE(install_appimage(appimage(), package_of(m_new)));
    expect_new_program_runs();
    expect_only_the_appimage();
}

TEST_F(AppImageInstall, KeepsTheModeOfTheOldProgram)
{
    ASSERT_EQ(::chmod(appimage().c_str(), 0750), 0);
    ASSERT_TRUE(install_appimage(appimage(), package_of(m_new)));
    struct stat st {};
    ASSERT_EQ(::stat(appimage().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
}

// APPIMAGE may name a link to the release (a stable name in ~/bin, say): the file the link names is
// replaced, with its mode, and the link stays a link to it.
struct LinkCase {
    std::string_view name;
    std::vector<std::string> links;  // each names the next; the last names the AppImage
    bool absolute;
};

class AppImageInstallThroughLinks : public AppImageInstall, public testing::WithParamInterface<LinkCase> {};

TEST_P(AppImageInstallThroughLinks, ReplacesTheFileTheLinkNames)
{
    fs::path const releases = m_work / "releases";
    fs::create_directories(releases);
    fs::path const release = releases / "zorvel-1.3.2.AppImage";
    test_support::write_file(release, m_old, 0750);
    auto const& links = GetParam().links;
    for (std::size_t i = 0; i < links.size(); ++i) {
        fs::path const target = i + 1 < links.size() ? dir() / links[i + 1] : release;
        fs::create_symlink(GetParam().absolute ? target : fs::relative(target, dir()), dir() / links[i]);
    }
    fs::path const link = dir() / links.front();
    auto const targets_before = [&] {
        std::vector<fs::path> t;
        for (auto const& name : links)
            t.push_back(fs::read_symlink(dir() / name));
        return t;
    }();

    auto const installed = install_appimage(link, package_of(m_new, release));
    ASSERT_TRUE(installed) << installed.error().text();

    for (std::size_t i = 0; i < links.size(); ++i) {
        EXPECT_TRUE(fs::is_symlink(dir() / links[i])) << links[i];
        EXPECT_EQ(fs::read_symlink(dir() / links[i]), targets_before[i]) << links[i];
    }
    EXPECT_EQ(read_file(release), m_new);
    struct stat st {};
    ASSERT_EQ(::stat(release.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    std::vector<std::string> in_releases;
    for (auto const& entry : fs::directory_iterator(releases))
        in_releases.push_back(entry.path().filename().string());
    EXPECT_EQ(in_releases, std::vector<std::string>{"zorvel-1.3.2.AppImage"}) << "a temporary file was left";
    EXPECT_EQ(update_test::open_files_in(releases), std::vector<std::string>{});
    auto const ran = test_support::run({link.string(), "through the link"});
    EXPECT_EQ(ran.out, "through the link\n");
}

LinkCase const kLinkCases[] = {
    {"relative_link", {"zorvel"}, false},
    {"absolute_link", {"zorvel"}, true},
    {"chain_of_links", {"zorvel", "zorvel-current", "zorvel-stable"}, false},
};

INSTANTIATE_TEST_SUITE_P(Table, AppImageInstallThroughLinks, testing::ValuesIn(kLinkCases),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(AppImageInstall, DanglingLinkIsAnErrorAndCreatesNothing)
{
    fs::path const link = dir() / "zorvel";
    fs::create_symlink(m_work / "gone.AppImage", link);
    auto const installed = install_appimage(link, package_of(m_new));
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().text().find(link.string()), std::string::npos) << installed.error().text();
    EXPECT_FALSE(fs::exists(m_work / "gone.AppImage"));
    EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(AppImageInstall, TarGzPackageReplacesTheProgram)
{
    auto const package = make_tar_gz(m_work.path(), {
                                                        {"zorvel", "", "dir"},
                                                        {"zorvel/README", "read me"},
                                                        {"zorvel/link", "/bin/true", "symlink"},
                                                        {"zorvel/zorvel.AppImage", m_new},
                                                    });
    auto const installed = install_appimage(appimage(), package_of(package));
    ASSERT_TRUE(installed) << installed.error().text();
    expect_new_program_runs();
    expect_only_the_appimage();
}

struct RefusedCase {
    std::string name;
    std::vector<TarEntry> entries;
    std::string error_part;
};

TEST_F(AppImageInstall, RefusedArchivesLeaveTheOldProgram)
{
    std::vector<RefusedCase> const cases = {
        {"dot_dot_entry", {{"../zorvel.AppImage", m_new}}, "leaves its folder"},
        {"dot_dot_inside", {{"a/../../b", "x"}, {"zorvel.AppImage", m_new}}, "leaves its folder"},
        {"dot_dot_after_program", {{"zorvel.AppImage", m_new}, {"x/..", "x"}}, "leaves its folder"},
        {"absolute_entry", {{"/tmp/zorvel.AppImage", m_new}}, "leaves its folder"},
        {"no_program", {{"README", "text only"}}, "binary for the current target not found in the archive"},
        {"only_a_link",
         {{"zorvel.AppImage", "/bin/echo", "symlink"}},
         "binary for the current target not found in the archive"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const package = make_tar_gz(m_work.path(), c.entries);
        auto const installed = install_appimage(appimage(), package_of(package));
        ASSERT_FALSE(installed);
        EXPECT_NE(installed.error().text().find(c.error_part), std::string::npos) << installed.error().text();
        EXPECT_EQ(read_file(appimage()), m_old);
        expect_only_the_appimage();
    }
}

TEST_F(AppImageInstall, OtherFormatsAreRefused)
{
    for (std::string_view package :
         {std::string_view{"#!/bin/sh\necho hi\n"}, std::string_view{""}, std::string_view{"PK\x03\x04zip"}}) {
        auto const installed = install_appimage(appimage(), package_of(package));
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error().text(), "invalid updater binary format");
    }
    EXPECT_EQ(read_file(appimage()), m_old);
}

TEST_F(AppImageInstall, TruncatedArchiveLeavesTheOldProgram)
{
    auto package = make_tar_gz(m_work.path(), {{"zorvel.AppImage", m_new}});
    package.resize(package.size() / 2);
    EXPECT_FALSE(install_appimage(appimage(), package_of(package)));
    EXPECT_EQ(read_file(appimage()), m_old);
    expect_only_the_appimage();
}

// The program taken out of an archive is written beside the old one; a write that fails half-way
// (a full disk, or here the file-size limit) leaves the old program and no file.
TEST_F(AppImageInstall, ExtractionThatFailsHalfWayLeavesTheOldProgram)
{
    ASSERT_GT(m_new.size(), 8192u);
    PackageFile package = package_of(make_tar_gz(m_work.path(), {{"zorvel.AppImage", m_new}}));
    shell::Result<void> installed;
    {
        update_test::FileSizeLimit const limit{4096};
        installed = install_appimage(appimage(), std::move(package));
    }
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().text(), "cannot write the update to " + dir().string() + ": File too large");
    EXPECT_EQ(read_file(appimage()), m_old);
    expect_only_the_appimage();
}

TEST_F(AppImageInstall, FolderWithoutWriteAccessLeavesTheOldProgram)
{
    // Root writes into read-only folders, so the install runs as an unprivileged user. The package was
    // downloaded while the folder could still be written to.
    PackageFile package = package_of(m_new);
    test_support::give_to_unprivileged_user(dir());
    ASSERT_EQ(::chmod(dir().c_str(), 0555), 0);
    auto const ran = test_support::run_unprivileged([&] {
        if (read_file(appimage()) != m_old)
            return std::string{"the unprivileged user cannot reach the program"};
        auto const installed = install_appimage(appimage(), std::move(package));
        return installed ? std::string{"installed"} : installed.error().text();
    });
    ::chmod(dir().c_str(), 0755);
    ASSERT_EQ(ran.exit_code, 0) << ran.err;
    EXPECT_TRUE(ran.out.starts_with("failed to write the update to " + appimage().string() + ": ")) << ran.out;
    EXPECT_EQ(read_file(appimage()), m_old);
    {
        PackageFile const dropped = std::move(package);
    }  // the test's own copy (the child had another)
    expect_only_the_appimage();
}

// The service verifies the package again before it touches the program, and finds the AppImage
// through APPIMAGE.
TEST_F(AppImageInstall, ServiceVerifiesBeforeInstalling)
{
    update_test::SigningKey const key;
    ASSERT_TRUE(key.ok());
    auto settings = shell::update::UpdaterSettings::from_json(shell::JsonValue{
        {"endpoints", {"https://127.0.0.1:9/latest.json"}},
        {"pubkey", key.pubkey_base64()},
        {"requireSignedVersion", true},
    });
    ASSERT_TRUE(settings) << settings.error().text();
    test_support::ScopedEnv env;
    env.set("APPIMAGE", appimage().string());
    auto const service = shell::update::UpdateServiceBuilder{*settings, shell::SemVer{1, 3, 2, {}, {}}}.build();
    ASSERT_TRUE(service);

    shell::update::AvailableUpdate update;
    update.version = "1.4.0";
    update.signature = key.sign(m_new, "version:1.4.0");

    std::string changed = m_new;
    changed[100] ^= 1;
    auto const refused = service->install_package(update, package_of(changed));
    ASSERT_FALSE(refused);
    EXPECT_EQ(read_file(appimage()), m_old);
    expect_only_the_appimage();

    update.signature = key.sign(m_new, "version:1.5.0");
    EXPECT_FALSE(service->install_package(update, package_of(m_new)));
    EXPECT_EQ(read_file(appimage()), m_old);
    expect_only_the_appimage();

    update.signature = key.sign(m_new, "version:1.4.0");
    auto const installed = service->install_package(update, package_of(m_new));
    ASSERT_TRUE(installed) << installed.error().text();
    expect_new_program_runs();
    expect_only_the_appimage();
}

TEST_F(AppImageInstall, ServiceWithoutAppImagePathInstallsNothing)
{
    update_test::SigningKey const key;
    auto settings = shell::update::UpdaterSettings::from_json(
        shell::JsonValue{{"endpoints", {"https://127.0.0.1:9/latest.json"}}, {"pubkey", key.pubkey_base64()}});
    ASSERT_TRUE(settings);
    test_support::ScopedEnv env;
    env.unset("APPIMAGE");
    auto const service = shell::update::UpdateServiceBuilder{*settings, shell::SemVer{1, 3, 2, {}, {}}}.build();
    ASSERT_TRUE(service);
    shell::update::AvailableUpdate update;
    update.version = "1.4.0";
    update.signature = key.sign(m_new, "version:1.4.0");
    auto const installed = service->install_package(update, package_of(m_new));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().text(), "Failed to determine updater package extract path.");
    expect_only_the_appimage();
}

}  // namespace
