#include "shell/app/page_scripts.hpp"

#include "shell/app/bridge_limits.hpp"
#include "shell/base/json_text.hpp"

namespace shell::page_scripts {

std::string with_bridge_limits(std::string_view source)
{
    std::string const limits = compact_json({{"maxMessageBytes", BRIDGE_LIMITS.max_bytes},
                                             {"sizeRefusal", bridge_size_refusal("command call")},
                                             {"depthRefusal", bridge_depth_refusal("command arguments exceed")}});
    std::string text;
    for (auto at = source.find(BRIDGE_LIMITS_NAME); at != std::string_view::npos;
         at = source.find(BRIDGE_LIMITS_NAME)) {
        text.append(source.substr(0, at)).append(limits);
        source.remove_prefix(at + BRIDGE_LIMITS_NAME.size());
    }
    return text.append(source);
}

}  // namespace shell::page_scripts
