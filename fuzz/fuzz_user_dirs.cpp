// The download folder from user-dirs.dirs. The input is the file. It is checked against a reader
// written here from the file's rules: it is made to be sourced by a shell, and a folder line is
// XDG_DOWNLOAD_DIR="$HOME/path" or XDG_DOWNLOAD_DIR="/path", the value in double quotes with the
// shell's escapes (\" \\ \$ \`; a backslash before anything else is itself). Blanks may stand
// around "="; after the closing quote only blanks and a comment. Any other line is passed over, and
// the last folder line wins.
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "scratch_folder.hpp"
#include "shell/desktop/path_service.hpp"

namespace {

constexpr std::string_view kHome = "/home/fuzz";

std::string_view skip_blanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

std::optional<std::string> folder_of(std::string_view line)
{
    line = skip_blanks(line);
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR";
    if (line.substr(0, key.size()) != key)
        return std::nullopt;
    line = skip_blanks(line.substr(key.size()));
    if (line.empty() || line.front() != '=')
        return std::nullopt;
    line = skip_blanks(line.substr(1));
    if (line.empty() || line.front() != '"')
        return std::nullopt;
    line.remove_prefix(1);

    std::string value;
    bool home_relative = false;
    if (line.starts_with("$HOME")) {
        home_relative = true;
        line.remove_prefix(5);
    }
    bool closed = false;
    while (!line.empty()) {
        char const c = line.front();
        line.remove_prefix(1);
        if (c == '"') {
            closed = true;
            break;
        }
        if (c == '$' || c == '`' || c == '\0')
            return std::nullopt;  // the shell would expand it; no file name holds a NUL
        if (c == '\\' && !line.empty() &&
            (line.front() == '"' || line.front() == '\\' || line.front() == '$' || line.front() == '`')) {
            value += line.front();
            line.remove_prefix(1);
            continue;
        }
        value += c;
    }
    if (!closed)
        return std::nullopt;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t' || line.front() == '\r'))
        line.remove_prefix(1);
    if (!line.empty() && line.front() != '#')
        return std::nullopt;

    std::string folder;
    if (home_relative) {
        if (!value.empty() && value.front() != '/')
            return std::nullopt;
        folder = std::string{kHome} + value;
    } else {
        if (value.empty() || value.front() != '/')
            return std::nullopt;
        folder = value;
    }
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::optional<std::string> expected_folder(std::string_view file)
{
    std::optional<std::string> found;
    while (!file.empty()) {
        std::size_t const end = file.find('\n');
        if (auto folder = folder_of(file.substr(0, end)))
            found = std::move(folder);
        if (end == std::string_view::npos)
            break;
        file.remove_prefix(end + 1);
    }
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static bool const environment_set = [] {
        ::setenv("XDG_CONFIG_HOME", fuzz::scratch_folder().c_str(), 1);
        ::setenv("HOME", std::string{kHome}.c_str(), 1);
        return true;
    }();
    FUZZ_CHECK(environment_set);
    std::string_view const text = fuzz::as_text(data, size);
    {
        std::ofstream out{fuzz::scratch_folder() / "user-dirs.dirs", std::ios::binary | std::ios::trunc};
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        FUZZ_CHECK(out.good());
    }
    auto const got = shell::PathService{}.download_dir();
    auto const expected = expected_folder(text);
    if (!expected) {
        FUZZ_CHECK(!got);
        FUZZ_CHECK(got.error().text() == "unknown path");
        return 0;
    }
    FUZZ_CHECK(got);
    FUZZ_CHECK(got->string() == *expected);
    return 0;
}
