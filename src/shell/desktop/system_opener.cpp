// Opener over GIO's default-application lookup; never shells out.
#include "shell/desktop/system_opener.hpp"

#include <gio/gio.h>

#include "shell/base/gobject_ptr.hpp"

namespace shell {

Result<void> SystemOpener::open_external_url(std::string const& url) const
{
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
        GErrorPtr error{raw};
        return fail(error_text(error.get()));
    }
    return {};
}

}  // namespace shell
