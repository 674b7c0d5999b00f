// Hands URLs and files to the desktop: the default browser, default applications, the file manager.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/base/result.hpp"

namespace shell {

class SystemOpener {
public:
    // The desktop's default handler for the URL's scheme (the default browser for http and https).
    Result<void> open_external_url(std::string const& url) const;
    // The default application for the file's content type.
    Result<void> open_with_default_app(std::string const& path) const;
    // Shows the file selected in the file manager (the path is made canonical first).
    Result<void> reveal_in_file_manager(std::filesystem::path const& path) const;
};

}  // namespace shell
