// Starting the program anew, for the restart after an installed update.
#pragma once
#include <filesystem>

#include "shell/base/result.hpp"

namespace shell {

// The file that starts this program: the AppImage named by APPIMAGE when the program runs from one
// (its /proc/self/exe points inside the image's mount), else /proc/self/exe.
std::filesystem::path program_launch_path();

// Starts a new instance of the program from program_launch_path() with this process's command-line
// arguments (without the program path) and environment, detached. Returns once it is started; the
// caller then ends this process.
Result<void> relaunch_program();

}  // namespace shell
