#include "lib/run.hpp"

std::vector<std::unique_ptr<shell::Plugin>> updater_plugins()
{
    return {};
}
