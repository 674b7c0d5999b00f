// Which saved files are opened directly and which are revealed, and the numbered names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "file_download/numbered.hpp"
#include "file_download/open_policy.hpp"

namespace {

struct OpenCase {
    std::string_view name;
    std::string_view path;
    bool expected;
};

constexpr OpenCase kOpenCases[] = {
    {"upper_case_pdf", "/home/u/Downloads/report.PDF", true},
    {"numbered_pdf", "/home/u/Downloads/report (2).pdf", true},
    {"tar_gz", "/home/u/Downloads/archive.tar.gz", false},
    {"numbered_tar_gz", "/home/u/Downloads/archive.tar (2).gz", false},
    {"dotted_folder_no_extension", "/home/u/my.files/README", false},
    {"no_dot", "/home/u/Downloads/README", false},
    {"ends_with_dot", "/home/u/Downloads/report.", false},
    {"jpeg", "/d/photo.jpeg", true},
    {"mov_upper", "/d/clip.MOV", true},
    {"aspx", "/d/page.aspx", false},
    {"exe", "/d/setup.exe", false},
    {"zip", "/d/bundle.zip", true},
    {"hidden_file_extension", "/d/.json", true},
    {"non_ascii_not_folded",
     "/d/x.P\xC3\x90"
     "F",
     false},
};

class OpensDirectly : public testing::TestWithParam<OpenCase> {};

TEST_P(OpensDirectly, Decides)
{
    EXPECT_EQ(file_download::opens_directly(GetParam().path), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, OpensDirectly, testing::ValuesIn(kOpenCases),
                         [](auto const& info) { return std::string{info.param.name}; });

// The extensions whose downloads are opened directly, written out from the product's table.
constexpr std::string_view kDirectOpen[] = {
    "pdf",  "doc", "docx", "xls", "xlsx", "ppt", "pptx", "odt",  "ods", "odp", "rtf", "txt", "csv", "md",  "json",
    "html", "htm", "png",  "jpg", "jpeg", "gif", "webp", "heic", "svg", "mp3", "m4a", "wav", "mp4", "mov", "zip",
};

std::string ascii_upper(std::string_view text)
{
    std::string upper{text};
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

TEST(DirectOpenExtensions, AreExactlyTheThirtyOfTheTable)
{
    EXPECT_TRUE(std::ranges::equal(file_download::DIRECT_OPEN_EXTENSIONS, kDirectOpen));
}

TEST(DirectOpenExtensions, EveryEntryOpensInAnyCase)
{
    for (std::string_view extension : kDirectOpen) {
        std::string mixed{extension};
        mixed[0] = ascii_upper(extension)[0];
        EXPECT_TRUE(file_download::opens_directly("/d/f." + std::string{extension})) << extension;
        EXPECT_TRUE(file_download::opens_directly("/d/f." + ascii_upper(extension))) << extension;
        EXPECT_TRUE(file_download::opens_directly("/d/f." + mixed)) << mixed;
    }
}

// Neighbours of the listed extensions: a prefix, a longer form or a relative is not enough.
TEST(DirectOpenExtensions, NeighboursOfTheEntriesAreRevealed)
{
    for (std::string_view extension : {"pd",  "pdfx", "docm", "xlsm", "mdx", "m",   "jpe", "tif", "tiff", "webm",
                                       "mkv", "gz",   "7z",   "tar",  "rar", "exe", "sh",  "js",  "xml",  "yaml"}) {
        EXPECT_FALSE(file_download::opens_directly("/d/f." + std::string{extension})) << extension;
    }
}

struct NumberedCase {
    std::string_view name;
    std::string_view file;
    std::uint32_t n;
    std::string_view expected;
};

constexpr NumberedCase kNumberedCases[] = {
    {"pdf", "report.pdf", 2, "report (2).pdf"},
    {"two_digits", "report.pdf", 10, "report (10).pdf"},
    {"last_dot", "archive.tar.gz", 3, "archive.tar (3).gz"},
    {"no_dot", "README", 2, "README (2)"},
    {"leading_dot_only", ".env", 2, ".env (2)"},
    {"fallback", "download", 2, "download (2)"},
    {"max", "download.aspx", 999, "download (999).aspx"},
    {"already_numbered", "report (2).pdf", 2, "report (2) (2).pdf"},
    {"trailing_dot", "x.", 2, "x (2)."},
    {"hidden_with_extension", ".config.json", 4, ".config (4).json"},
};

class Numbered : public testing::TestWithParam<NumberedCase> {};

TEST_P(Numbered, Forms)
{
    EXPECT_EQ(file_download::numbered(GetParam().file, GetParam().n), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, Numbered, testing::ValuesIn(kNumberedCases),
                         [](auto const& info) { return std::string{info.param.name}; });

}  // namespace
