// The application builder's plugin list.
#include <gtest/gtest.h>

#include "shell/core/application.hpp"

namespace {

class Named final : public shell::Plugin {
public:
    Named(std::string name, int tag) : m_name{std::move(name)}, tag{tag} {}
    std::string_view name() const override { return m_name; }
    std::string m_name;
    int tag;
};

TEST(Builder, KeepsRegistrationOrderAndReplacesARepeatedName)
{
    shell::Builder builder;
    builder.plugin(std::make_unique<Named>("a", 1)).plugin(std::make_unique<Named>("b", 2));
    builder.plugin(std::make_unique<Named>("c", 3)).plugin(std::make_unique<Named>("a", 4));
    EXPECT_EQ(builder.plugin_names(), (std::vector<std::string>{"b", "c", "a"}));
}

TEST(ProcessArguments, StartsWithTheProgramPath)
{
    auto args = shell::process_arguments();
    ASSERT_FALSE(args.empty());
    EXPECT_NE(args[0].find("shell_core_tests"), std::string::npos);
}

}  // namespace
