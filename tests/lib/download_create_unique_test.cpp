// Exclusive creation under the first free name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "lib/download.hpp"
#include "support/temp_dir.hpp"

namespace {

class CreateUnique : public testing::Test {
protected:
    test_support::TempDir dir;
};

TEST_F(CreateUnique, CreatesThePlainNameWithModeBeforeTheUmask)
{
    mode_t const old_mask = ::umask(022);
    auto created = create_unique(dir.path(), "a.txt");
    ::umask(old_mask);
    ASSERT_TRUE(created) << created.error().text();
    EXPECT_EQ(created->path, dir / "a.txt");
    struct stat info {};
    ASSERT_EQ(::stat(created->path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    ASSERT_EQ(::write(created->file.get(), "xy", 2), 2);
    ASSERT_TRUE(created->file.close());
    EXPECT_EQ(test_support::read_file(dir / "a.txt"), "xy");
}

TEST_F(CreateUnique, NeverTouchesAnExistingFile)
{
    test_support::write_file(dir / "a.txt", "keep me");
    auto created = create_unique(dir.path(), "a.txt");
    ASSERT_TRUE(created);
    EXPECT_EQ(created->path, dir / "a (2).txt");
    EXPECT_EQ(test_support::read_file(dir / "a.txt"), "keep me");
}

TEST_F(CreateUnique, ExistingFolderOfTheSameNameCountsAsTaken)
{
    std::filesystem::create_directory(dir / "README");
    auto created = create_unique(dir.path(), "README");
    ASSERT_TRUE(created);
    EXPECT_EQ(created->path, dir / "README (2)");
}

TEST_F(CreateUnique, OtherFailuresStopAtOnce)
{
    auto missing = create_unique(dir / "absent", "a.txt");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "No such file or directory");
    EXPECT_NE(missing.error().kind(), shell::Error::Kind::AlreadyExists);

    auto too_long = create_unique(dir.path(), std::string(300, 'n'));
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().text(), "File name too long");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(CreateUnique, AllNamesTakenFailsWithTheBareName)
{
    test_support::write_file(dir / ".env", "");
    for (int n = 2; n <= 999; ++n)
        test_support::write_file(dir / (".env (" + std::to_string(n) + ")"), "");
    auto created = create_unique(dir.path(), ".env");
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().text(), ".env");
    EXPECT_EQ(created.error().kind(), shell::Error::Kind::AlreadyExists);

    std::filesystem::remove(dir / ".env (999)");
    auto last = create_unique(dir.path(), ".env");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->path, dir / ".env (999)");
}

}  // namespace
