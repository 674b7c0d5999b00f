// Desktop-entry command lines. The input is the Exec value, the URI, the local path, the entry's
// name, icon and file, separated by NUL bytes. The command is checked against an expansion written
// here from the desktop-entry rules: arguments separated by spaces, each either plain (no reserved
// character) or quoted in whole with \" \` \$ \\ as its only escapes; field codes expanded after
// the quoting is undone, %U %F %i only as arguments of their own. Lines those rules call invalid
// (or whose result they leave undefined) are only required not to break the program's invariants.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "shell/desktop/desktop_command.hpp"

namespace {

using Args = std::vector<std::string>;

struct Expected {
    enum class Kind { Undefined, Refused, Command };
    Kind kind{Kind::Undefined};
    Args args;
};

constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// One plain argument with its field codes expanded; nothing when the rules leave it undefined.
std::optional<Args> expand_plain(std::string_view word, shell::LaunchItem const& item,
                                 shell::DesktopEntryInfo const& entry, bool& has_item_code)
{
    if (word.size() == 2 && word[0] == '%') {
        switch (word[1]) {
        case 'U': has_item_code = true; return Args{item.uri};
        case 'F': has_item_code = true; return item.local_path ? Args{*item.local_path} : Args{};
        case 'i': return entry.icon.empty() ? Args{} : Args{"--icon", entry.icon};
        default: break;
        }
    }
    std::string out;
    bool had_code = false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '%') {
            out += word[i];
            continue;
        }
        if (++i == word.size())
            return std::nullopt;  // a lone percent sign
        had_code = true;
        switch (word[i]) {
        case 'u':
            has_item_code = true;
            out += item.uri;
            break;
        case 'f':
            has_item_code = true;
            if (item.local_path)
                out += *item.local_path;
            break;
        case 'c': out += entry.name; break;
        case 'k': out += entry.file; break;
        case '%': out += '%'; break;
        case 'd':
        case 'D':
        case 'n':
        case 'N':
        case 'v':
        case 'm': break;               // deprecated: removed
        default: return std::nullopt;  // %U %F %i inside a word, or a code the rules do not list
        }
    }
    if (out.empty() && had_code)
        return Args{};
    return Args{out};
}

Expected expected_command(std::string_view exec, shell::LaunchItem const& item, shell::DesktopEntryInfo const& entry)
{
    Args args;
    bool has_item_code = false;
    std::size_t i = 0;
    while (i < exec.size()) {
        if (exec[i] == ' ') {
            ++i;
            continue;
        }
        if (exec[i] == '"') {
            std::string word;
            bool closed = false;
            for (++i; i < exec.size(); ++i) {
                char const c = exec[i];
                if (c == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (c == '\\') {
                    if (i + 1 == exec.size())
                        break;
                    char const next = exec[++i];
                    if (next != '"' && next != '`' && next != '$' && next != '\\')
                        return {};
                    word += next;
                    continue;
                }
                if (c == '`' || c == '$' || c == '%')
                    return {};  // unescaped, or a field code inside quotes
                word += c;
            }
            if (!closed)
                return {Expected::Kind::Refused};
            if (i < exec.size() && exec[i] != ' ')
                return {};  // quoted only in part
            args.push_back(std::move(word));
            continue;
        }
        std::size_t const end = std::min(exec.find(' ', i), exec.size());
        std::string_view const word = exec.substr(i, end - i);
        i = end;
        if (word.find_first_of(kReserved) != std::string_view::npos)
            return {};
        auto expanded = expand_plain(word, item, entry, has_item_code);
        if (!expanded)
            return {};
        args.insert(args.end(), expanded->begin(), expanded->end());
    }
    // The line must name the program itself; the item appended to it never does.
    if (args.empty() || args.front().empty())
        return {Expected::Kind::Refused};
    if (!has_item_code && item.local_path)
        args.push_back(*item.local_path);
    return {Expected::Kind::Command, std::move(args)};
}

// The program's name as the line gives it, before expansion: the rules forbid "=" in it.
bool program_has_equals(std::string_view exec)
{
    std::size_t const start = exec.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return false;
    std::size_t const end = exec[start] == '"' ? exec.find('"', start + 1) : exec.find(' ', start);
    return exec.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start).find('=') !=
           std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view rest = fuzz::as_text(data, size);
    std::vector<std::string_view> fields(6);
    for (auto& field : fields) {
        std::size_t const at = rest.find('\0');
        field = rest.substr(0, at);
        if (at == std::string_view::npos)
            break;
        rest.remove_prefix(at + 1);
    }
    // The values a desktop gives: a URI is never empty, a local path is absent rather than empty,
    // an entry always has a name and, when launched from a file, that file's path.
    shell::LaunchItem item{fields[1].empty() ? "https://e.test/" : std::string{fields[1]}, std::nullopt};
    if (!fields[2].empty())
        item.local_path = std::string{fields[2]};
    shell::DesktopEntryInfo const entry{fields[3].empty() ? "App" : std::string{fields[3]}, std::string{fields[4]},
                                        fields[5].empty() ? "/e.desktop" : std::string{fields[5]}};
    std::string_view const exec = fields[0];

    auto const got = shell::desktop_command(exec, item, entry);
    if (got) {
        FUZZ_CHECK(!got->empty());
        FUZZ_CHECK(!got->front().empty());
    }
    if (program_has_equals(exec))
        return 0;
    Expected const expected = expected_command(exec, item, entry);
    switch (expected.kind) {
    case Expected::Kind::Undefined: break;
    case Expected::Kind::Refused: FUZZ_CHECK(!got); break;
    case Expected::Kind::Command:
        FUZZ_CHECK(got);
        FUZZ_CHECK(*got == expected.args);
        break;
    }
    return 0;
}
