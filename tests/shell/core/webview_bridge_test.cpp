// What the window's bridge hands to WebKit for each event's delivery.
#include <gtest/gtest.h>

#include "shell/app/bridge_limits.hpp"
#include "shell/core/webview_bridge.hpp"

namespace {

std::string string_argument(GVariant* arguments, char const* name)
{
    char const* value = nullptr;
    EXPECT_TRUE(g_variant_lookup(arguments, name, "&s", &value)) << name;
    return value ? value : "";
}

// The costliest message the bus lets through: quotes, each written as two bytes, up to the limit.
TEST(EventDelivery, CarriesTheMessageAsItIsWithinTheLimit)
{
    std::string const head = R"({"event":"e","listeners":[1],"payload":")";
    std::string message = head;
    while (message.size() + 4 <= shell::BRIDGE_LIMITS.max_bytes)
        message += R"(\")";
    message += R"("})";
    ASSERT_LE(message.size(), shell::BRIDGE_LIMITS.max_bytes);
    std::string const token(32, 'a');

    auto delivery = shell::event_delivery(token, message);
    ASSERT_TRUE(delivery);
    EXPECT_EQ(string_argument(delivery->arguments.get(), "message"), message);
    EXPECT_EQ(string_argument(delivery->arguments.get(), "documentToken"), token);
    // Everything that crosses: the function's text and its arguments, framing included.
    std::size_t const crossing = delivery->body.size() + g_variant_get_size(delivery->arguments.get());
    EXPECT_LE(crossing, shell::BRIDGE_LIMITS.max_bytes + 256);
}

TEST(EventDelivery, SkipsATokenThatIsNotText)
{
    EXPECT_FALSE(shell::event_delivery("\xff\xfe", "{}"));
}

}  // namespace
