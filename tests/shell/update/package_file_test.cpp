#include "shell/update/package_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/update/file_size_limit.hpp"
#include "shell/update/folder_state.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using shell::update::PackageFile;
using update_test::names_in;
using update_test::open_files_in;

class PackageFileTest : public testing::TestWithParam<PackageFile::Naming> {
protected:
    void SetUp() override { test_support::write_file(program(), "old program", 0750); }

    fs::path program() const { return m_dir / "zorvel.AppImage"; }

    PackageFile create() const
    {
        auto file = PackageFile::create(program(), GetParam());
        EXPECT_TRUE(file) << file.error().text();
        return std::move(file.value());
    }

    // Nothing of a package is left: the folder holds the program alone, and no file in it is open.
    void expect_nothing_left() const
    {
        EXPECT_EQ(names_in(m_dir.path()), std::vector<std::string>{"zorvel.AppImage"});
        EXPECT_EQ(open_files_in(m_dir.path()), std::vector<std::string>{});
    }

    test_support::TempDir m_dir{"zorvel-package"};
};

TEST_P(PackageFileTest, WrittenInPiecesReadBackAndPutInPlace)
{
    PackageFile file = create();
    EXPECT_EQ(file.folder(), m_dir.path());
    std::string const content = "\x7f"
                                "ELF" +
                                std::string(300'000, 'x') + "end";
    for (std::size_t at = 0; at < content.size(); at += 70'000)
        ASSERT_TRUE(file.append(std::span{content}.subspan(at, std::min<std::size_t>(70'000, content.size() - at))));
    EXPECT_EQ(file.size(), content.size());

    // The file lies in the program's folder, with a name only when it was asked to have one.
    ASSERT_EQ(open_files_in(m_dir.path()).size(), 1u);
    if (GetParam() == PackageFile::Naming::Named) {
        ASSERT_TRUE(file.path());
        EXPECT_EQ(file.path()->parent_path(), m_dir.path());
        EXPECT_EQ(names_in(m_dir.path()).size(), 2u);
    }

    std::string read;
    std::size_t pieces = 0;
    ASSERT_TRUE(file.read_all([&](std::span<std::uint8_t const> piece) -> shell::Result<void> {
        read.append(reinterpret_cast<char const*>(piece.data()), piece.size());
        ++pieces;
        return {};
    }));
    EXPECT_EQ(read, content);
    EXPECT_GT(pieces, 1u) << "read in one piece";

    std::array<std::uint8_t, 4> head{};
    auto const got = file.read_at(content.size() - 2, head);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 2u);

    ASSERT_TRUE(std::move(file).replace(program(), 0750));
    EXPECT_EQ(test_support::read_file(program()), content);
    struct stat st {};
    ASSERT_EQ(::stat(program().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    expect_nothing_left();
}

TEST_P(PackageFileTest, GoneWhenDropped)
{
    {
        PackageFile file = create();
        ASSERT_TRUE(file.append(std::string_view{"half a package"}));
        PackageFile moved = std::move(file);
        EXPECT_EQ(open_files_in(m_dir.path()).size(), 1u);
    }
    expect_nothing_left();
    EXPECT_EQ(test_support::read_file(program()), "old program");
}

TEST_P(PackageFileTest, ReadErrorFromTheSinkStopsTheReading)
{
    PackageFile file = create();
    ASSERT_TRUE(file.append(std::string(600'000, 'p')));
    int pieces = 0;
    auto const read = file.read_all([&](std::span<std::uint8_t const>) -> shell::Result<void> {
        ++pieces;
        return shell::fail("enough");
    });
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(), "enough");
    EXPECT_EQ(pieces, 1);
}

TEST_P(PackageFileTest, FailedReplaceLeavesTheTargetAndNoFile)
{
    // A folder with something in it cannot be replaced by a file.
    fs::path const target = m_dir / "busy";
    test_support::write_file(target / "inside", "kept");
    PackageFile file = create();
    ASSERT_TRUE(file.append(std::string_view{"new"}));
    auto const replaced = std::move(file).replace(target, 0755);
    ASSERT_FALSE(replaced);
    EXPECT_TRUE(replaced.error().text().starts_with("cannot replace the file: ")) << replaced.error().text();
    EXPECT_EQ(test_support::read_file(target / "inside"), "kept");
    EXPECT_EQ(names_in(m_dir.path()), (std::vector<std::string>{"busy", "zorvel.AppImage"}));
    EXPECT_EQ(open_files_in(m_dir.path()), std::vector<std::string>{});
}

// A write that fails half-way (here the file-size limit; a full disk fails the same way) is an error
// that names the folder, and the file goes with its object.
TEST_P(PackageFileTest, WriteThatFailsHalfWay)
{
    {
        PackageFile file = create();
        shell::Result<void> appended;
        {
            update_test::FileSizeLimit const limit{64 * 1024};
            appended = file.append(std::string(256 * 1024, 'x'));
        }
        ASSERT_FALSE(appended);
        EXPECT_EQ(appended.error().text(), "cannot write the update to " + m_dir.path().string() + ": File too large");
    }
    expect_nothing_left();
}

INSTANTIATE_TEST_SUITE_P(Naming, PackageFileTest,
                         testing::Values(PackageFile::Naming::UnnamedWherePossible, PackageFile::Naming::Named),
                         [](auto const& info) {
                             return std::string{info.param == PackageFile::Naming::Named ? "named" : "unnamed"};
                         });

TEST(PackageFileCreate, FailsInAFolderThatIsNotThere)
{
    test_support::TempDir dir{"zorvel-package"};
    for (auto naming : {PackageFile::Naming::UnnamedWherePossible, PackageFile::Naming::Named}) {
        auto const file = PackageFile::create(dir / "gone" / "zorvel.AppImage", naming);
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error().text(),
                  "cannot create a file for the update in " + (dir / "gone").string() + ": No such file or directory");
    }
}

TEST(FreeSpace, OfAFolderAndOfNone)
{
    test_support::TempDir dir{"zorvel-package"};
    auto const free = shell::update::free_space(dir.path());
    ASSERT_TRUE(free) << free.error().text();
    EXPECT_GT(*free, 0u);
    EXPECT_FALSE(shell::update::free_space(dir / "gone"));
}

}  // namespace
