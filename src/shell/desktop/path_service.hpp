// The user's standard folders.
#pragma once
#include <filesystem>

#include "shell/base/result.hpp"

namespace shell {

class PathService {
public:
    // The DOWNLOAD folder of the desktop's user-directory settings; fails with "unknown path".
    Result<std::filesystem::path> download_dir() const;
};

}  // namespace shell
