// Environment variables set for the length of a scope and restored (or unset) when it ends.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(ScopedEnv const&) = delete;
    ScopedEnv& operator=(ScopedEnv const&) = delete;
    ~ScopedEnv();

    // Sets `name`; the value it had first in this scope comes back at the end.
    void set(std::string const& name, std::string const& value);
    void unset(std::string const& name);

private:
    void remember(std::string const& name);
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}  // namespace test_support
