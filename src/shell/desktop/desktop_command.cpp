#include "shell/desktop/desktop_command.hpp"

#include <glib.h>

#include <fmt/format.h>

#include "shell/base/gobject_ptr.hpp"

namespace shell {

namespace {

// Each substituted value is quoted as one shell word, so blanks and quotes in a URI or path stay
// inside their argument when the line is split.
void append_quoted(std::string& out, std::string const& value)
{
    GCharPtr quoted{g_shell_quote(value.c_str())};
    out += quoted.get();
}

struct StrvDeleter {
    void operator()(gchar** v) const { g_strfreev(v); }
};

}  // namespace

Result<std::vector<std::string>> desktop_command(std::string_view exec, LaunchItem const& item,
                                                 DesktopEntryInfo const& entry)
{
    std::string line;
    bool item_placed = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] != '%' || i + 1 == exec.size()) {
            line += exec[i];
            continue;
        }
        switch (exec[++i]) {
        case 'u':
        case 'U':
            append_quoted(line, item.uri);
            item_placed = true;
            break;
        case 'f':
        case 'F':
            if (item.local_path)
                append_quoted(line, *item.local_path);
            item_placed = true;
            break;
        case 'i':
            if (!entry.icon.empty()) {
                line += "--icon ";
                append_quoted(line, entry.icon);
            }
            break;
        case 'c':
            append_quoted(line, entry.name);
            break;
        case 'k':
            if (!entry.file.empty())
                append_quoted(line, entry.file);
            break;
        case '%':
            line += '%';
            break;
        default:
            break;  // %d %D %n %N %v %m are deprecated; unknown codes are dropped
        }
    }
    if (!item_placed && item.local_path) {
        line += ' ';
        append_quoted(line, *item.local_path);
    }

    int argc = 0;
    gchar** raw_argv = nullptr;
    GError* raw_error = nullptr;
    if (!g_shell_parse_argv(line.c_str(), &argc, &raw_argv, &raw_error)) {
        GErrorPtr error{raw_error};
        return fail(fmt::format("cannot read the command line \"{}\": {}", exec, error_text(error.get())));
    }
    std::unique_ptr<gchar*, StrvDeleter> argv{raw_argv};
    std::vector<std::string> args;
    for (int n = 0; n < argc; ++n)
        args.emplace_back(argv.get()[n]);
    if (args.empty() || args.front().empty())
        return fail(fmt::format("the command line \"{}\" names no program", exec));
    return args;
}

}  // namespace shell
