#include "shell/app/config.hpp"

namespace shell {

Result<ParsedUrl> resolve_window_page(std::string const& page, ParsedUrl const& frontend_location)
{
    if (page == "index.html")
        return frontend_location;
    return ParsedUrl::parse(page, &frontend_location);
}

}  // namespace shell
