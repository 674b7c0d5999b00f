#include "shell/base/json_bounded.hpp"

#include <fmt/format.h>

#include <utility>
#include <vector>

namespace shell {

namespace {

constexpr std::string_view SYNTAX_ERROR = "invalid JSON";

// Builds the value through the library's own document builder, counting levels on the way in.
class BoundedBuilder {
public:
    using number_integer_t = JsonValue::number_integer_t;
    using number_unsigned_t = JsonValue::number_unsigned_t;
    using number_float_t = JsonValue::number_float_t;
    using string_t = JsonValue::string_t;
    using binary_t = JsonValue::binary_t;

    BoundedBuilder(JsonValue& result, std::size_t max_depth) : m_builder{result, false}, m_max_depth{max_depth} {}

    bool null() { return m_builder.null(); }
    bool boolean(bool v) { return m_builder.boolean(v); }
    bool number_integer(number_integer_t v) { return m_builder.number_integer(v); }
    bool number_unsigned(number_unsigned_t v) { return m_builder.number_unsigned(v); }
    bool number_float(number_float_t v, string_t const& s) { return m_builder.number_float(v, s); }
    bool string(string_t& v) { return m_builder.string(v); }
    bool binary(binary_t& v) { return m_builder.binary(v); }
    bool start_object(std::size_t n) { return enter() && m_builder.start_object(n); }
    bool key(string_t& v) { return m_builder.key(v); }
    bool end_object() { return leave() && m_builder.end_object(); }
    bool start_array(std::size_t n) { return enter() && m_builder.start_array(n); }
    bool end_array() { return leave() && m_builder.end_array(); }
    bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const& error)
    {
        if (!m_error)
            m_error = Error{fmt::format("{}: {}", SYNTAX_ERROR, error.what())};
        return false;
    }

    std::optional<Error> const& error() const { return m_error; }

private:
    bool enter()
    {
        if (++m_depth <= m_max_depth)
            return true;
        m_error = Error{fmt::format("JSON nesting exceeds the depth limit of {} levels", m_max_depth)};
        return false;
    }
    bool leave()
    {
        --m_depth;
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<JsonValue> m_builder;
    std::size_t m_max_depth;
    std::size_t m_depth{0};
    std::optional<Error> m_error;
};

}  // namespace

std::string byte_size_text(std::size_t bytes)
{
    constexpr std::size_t MIB = 1024 * 1024;
    if (bytes >= MIB && bytes % MIB == 0)
        return fmt::format("{} MiB", bytes / MIB);
    return fmt::format("{} bytes", bytes);
}

Result<JsonValue> parse_json_bounded(std::string_view text, JsonLimits limits)
{
    if (text.size() > limits.max_bytes)
        return fail(fmt::format("JSON text of {} bytes exceeds the size limit of {}", text.size(),
                                byte_size_text(limits.max_bytes)));
    JsonValue result;
    BoundedBuilder builder{result, limits.max_depth};
    bool const parsed = JsonValue::sax_parse(text.begin(), text.end(), &builder);
    if (!parsed || builder.error()) {
        Error error = builder.error().value_or(Error{std::string{SYNTAX_ERROR}});
        // Whatever was built so far is within the depth limit, so letting it go is safe.
        return std::unexpected{std::move(error)};
    }
    return result;
}

bool is_json_syntax_error(Error const& error)
{
    return error.text().starts_with(SYNTAX_ERROR);
}

bool json_depth_within(JsonValue const& value, std::size_t max_depth)
{
    // Each entry: a container and its level.
    std::vector<std::pair<JsonValue const*, std::size_t>> pending{{&value, 0}};
    while (!pending.empty()) {
        auto [current, level] = pending.back();
        pending.pop_back();
        if (!current->is_structured())
            continue;
        if (level + 1 > max_depth)
            return false;
        for (auto const& child : *current)
            if (child.is_structured())
                pending.emplace_back(&child, level + 1);
    }
    return true;
}

}  // namespace shell
