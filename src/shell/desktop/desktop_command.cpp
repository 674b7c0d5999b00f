#include "shell/desktop/desktop_command.hpp"

#include <glib.h>

#include <fmt/format.h>

#include "shell/base/gobject_ptr.hpp"

namespace shell {

namespace {

struct StrvDeleter {
    void operator()(gchar** v) const { g_strfreev(v); }
};

// Appends the arguments one word of the line stands for once its field codes are expanded. The
// values are inserted after the line was split, so no quote or blank in them can reach the split.
void expand_word(std::string_view word, LaunchItem const& item, DesktopEntryInfo const& entry,
                 std::vector<std::string>& args, bool& item_placed)
{
    if (word == "%i") {
        if (!entry.icon.empty()) {
            args.emplace_back("--icon");
            args.push_back(entry.icon);
        }
        return;
    }
    std::string out;
    bool has_code = false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '%' || i + 1 == word.size()) {
            out += word[i];
            continue;
        }
        has_code = true;
        switch (word[++i]) {
        case 'u':
        case 'U':
            out += item.uri;
            item_placed = true;
            break;
        case 'f':
        case 'F':
            if (item.local_path)
                out += *item.local_path;
            item_placed = true;
            break;
        case 'c': out += entry.name; break;
        case 'k': out += entry.file; break;
        case '%': out += '%'; break;
        default: break;  // %d %D %n %N %v %m are deprecated; %i belongs in a word of its own; unknown codes are dropped
        }
    }
    // A word made only of codes that stand for nothing here is no argument at all.
    if (has_code && out.empty())
        return;
    args.push_back(std::move(out));
}

}  // namespace

Result<std::vector<std::string>> desktop_command(std::string_view exec, LaunchItem const& item,
                                                 DesktopEntryInfo const& entry)
{
    // The quoting is undone first, as the desktop-entry rules ask, and the codes expanded in each word.
    std::string const line{exec};
    int argc = 0;
    gchar** raw_argv = nullptr;
    GError* raw_error = nullptr;
    if (!g_shell_parse_argv(line.c_str(), &argc, &raw_argv, &raw_error)) {
        GErrorPtr error{raw_error};
        return fail(fmt::format("cannot read the command line \"{}\": {}", exec, error_text(error.get())));
    }
    std::unique_ptr<gchar*, StrvDeleter> words{raw_argv};
    std::vector<std::string> args;
    bool item_placed = false;
    for (int n = 0; n < argc; ++n)
        expand_word(words.get()[n], item, entry, args, item_placed);
    // The program comes from the line itself, never from the item appended to it.
    if (args.empty() || args.front().empty())
        return fail(fmt::format("the command line \"{}\" names no program", exec));
    if (!item_placed && item.local_path)
        args.push_back(*item.local_path);
    return args;
}

}  // namespace shell
