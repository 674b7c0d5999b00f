// Runs part of a test as an unprivileged user. Root ignores file permissions, so a test of what
// happens without write access would prove nothing when the suite runs as root (as CI does).
#pragma once
#include <filesystem>
#include <functional>
#include <string>

#include "support/process.hpp"

namespace test_support {

// Hands `path` and everything under it to the unprivileged user when the test runs as root, so the
// work that run_unprivileged does can reach it; does nothing for any other user.
void give_to_unprivileged_user(std::filesystem::path const& path);

// Runs `body` in a forked child that has given up root for the user "nobody" (or keeps the test's
// own user when that is not root). `out` holds the text that `body` returned with exit code 0;
// otherwise `err` says why the child could not run it.
RunResult run_unprivileged(std::function<std::string()> const& body);

}  // namespace test_support
