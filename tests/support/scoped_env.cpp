#include "support/scoped_env.hpp"

#include <algorithm>
#include <cstdlib>

namespace test_support {

ScopedEnv::~ScopedEnv()
{
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        if (it->second)
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            ::unsetenv(it->first.c_str());
    }
}

void ScopedEnv::remember(std::string const& name)
{
    if (std::ranges::any_of(m_saved, [&](auto const& saved) { return saved.first == name; }))
        return;
    char const* old = std::getenv(name.c_str());
    m_saved.emplace_back(name, old ? std::optional<std::string>{old} : std::nullopt);
}

void ScopedEnv::set(std::string const& name, std::string const& value)
{
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(std::string const& name)
{
    remember(name);
    ::unsetenv(name.c_str());
}

}  // namespace test_support
