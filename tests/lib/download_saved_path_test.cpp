// The saved file reaches the desktop under its own path, byte for byte, also when the download
// folder's name is not UTF-8 (the user-directory settings hold bytes, not text).
#include "lib/download.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_desktop.hpp"
#include "support/fake_file_manager.hpp"
#include "support/temp_dir.hpp"
#include "support/test_ca.hpp"
#include "support/test_server.hpp"

namespace {

// How the file URI of a local path spells it: unreserved bytes and "/" as they are, others escaped.
std::string file_uri(std::filesystem::path const& path)
{
    std::string uri = "file://";
    for (unsigned char const c : path.native()) {
        bool const plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           std::string_view{"/-._~"}.find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        }
    }
    return uri;
}

enum class Handed { Opened, Revealed };

struct SavedPathCase {
    std::string_view name;
    std::string_view folder;  // bytes
    std::string_view file;
    std::string_view body;
    Handed handed;
};

// A folder named in Latin-1 ("Téléchargements"): before, the path went on as text with replacement
// characters, named no file, so opening failed and the file was only revealed.
constexpr SavedPathCase kCases[] = {
    {"utf8_folder_document_opened",
     "T\xC3\xA9l\xC3\xA9"
     "chargements",
     "report.pdf", "%PDF-1.4", Handed::Opened},
    {"latin1_folder_document_opened",
     "T\xE9l\xE9"
     "chargements",
     "report.pdf", "%PDF-1.4", Handed::Opened},
    {"latin1_folder_other_type_revealed",
     "T\xE9l\xE9"
     "chargements",
     "setup.exe", "MZ", Handed::Revealed},
    // The fake desktop has no application for zip archives: opening fails, the file is revealed.
    {"latin1_folder_no_application_revealed",
     "T\xE9l\xE9"
     "chargements",
     "bundle.zip", "PK\x03\x04", Handed::Revealed},
};

void PrintTo(SavedPathCase const& c, std::ostream* out)
{
    *out << c.name;
}

class SavedPath : public testing::TestWithParam<SavedPathCase> {
protected:
    static void SetUpTestSuite()
    {
        test_support::TestCa::shared();
        test_support::FakeDesktop::shared();
    }
};

TEST_P(SavedPath, ReachesTheDesktopByteForByte)
{
    if (!test_support::has_session_bus())
        GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
    SavedPathCase const& c = GetParam();
    test_support::FakeDesktop& desktop = test_support::FakeDesktop::shared();
    test_support::TempDir root{"zorvel-saved-path"};
    std::filesystem::path const folder = root.path() / std::string{c.folder};
    desktop.set_download_dir(folder);
    desktop.clear_launches();
    test_support::FakeFileManager manager;
    test_support::TestServer server{test_support::TestServer::Scheme::Https};
    server.route("/api/files/" + std::string{c.file}, test_support::Route::ok(std::string{c.body}));
    auto url = shell::ParsedUrl::parse(server.url("/api/files/" + std::string{c.file} + "?sig=1"));
    ASSERT_TRUE(url);
    shell::ApplicationHandle app{std::make_shared<shell::AppState>()};

    testing::internal::CaptureStderr();
    download_and_open(app, *url);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    std::filesystem::path const saved = folder / std::string{c.file};
    EXPECT_EQ(test_support::read_file(saved), c.body);
    if (c.handed == Handed::Opened) {
        EXPECT_EQ(desktop.wait_for_launches(1), std::vector<std::string>{file_uri(saved)});
        EXPECT_TRUE(manager.shown().empty());
    } else {
        EXPECT_EQ(manager.wait_for_shown(1), std::vector<std::vector<std::string>>{{file_uri(saved)}});
        EXPECT_TRUE(desktop.launches().empty());
    }
    desktop.fresh_download_dir();
}

INSTANTIATE_TEST_SUITE_P(Table, SavedPath, testing::ValuesIn(kCases),
                         [](auto const& info) { return std::string(info.param.name); });

}  // namespace
