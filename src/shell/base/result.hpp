// Errors as values: every fallible step of the shell and the program returns Result<T>.
#pragma once
#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace shell {

// An error with the text that is shown to the user (or written to standard error), and optionally
// the error that caused it.
class Error {
public:
    enum class Kind { Other, AlreadyExists, NotFound, Timeout };

    Error() = default;
    explicit Error(std::string text, Kind kind = Kind::Other) : m_text{std::move(text)}, m_kind{kind} {}
    Error(std::string text, Error cause)
        : m_text{std::move(text)}, m_cause{std::make_shared<Error const>(std::move(cause))}
    {}

    std::string const& text() const { return m_text; }
    Kind kind() const { return m_kind; }
    Error const* cause() const { return m_cause.get(); }

private:
    std::string m_text;
    Kind m_kind{Kind::Other};
    std::shared_ptr<Error const> m_cause;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text, Error::Kind kind = Error::Kind::Other)
{
    return std::unexpected<Error>{Error{std::move(text), kind}};
}

}  // namespace shell
