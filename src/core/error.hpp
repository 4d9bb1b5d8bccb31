#pragma once

#include <fmt/format.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace quorvin {

// An error with a chain of context: "reading settings.json" wrapping "No such file or directory".
// Callers show message() (the outermost text); logs may show chain() with every cause.
class Error {
  public:
    Error() = default;
    explicit Error(std::string message, int code = 0) : message_(std::move(message)), code_(code) {}

    // Wraps this error as the cause of a new, outer message. The code travels outwards so
    // that callers can classify the root failure (an SQLite result code, an HTTP status...).
    [[nodiscard]] Error context(std::string outer) const& {
        Error wrapped(std::move(outer), code_);
        wrapped.cause_ = std::make_shared<const Error>(*this);
        return wrapped;
    }
    [[nodiscard]] Error context(std::string outer) && {
        Error wrapped(std::move(outer), code_);
        wrapped.cause_ = std::make_shared<const Error>(std::move(*this));
        return wrapped;
    }

    const std::string& message() const { return message_; }
    int code() const { return code_; }
    const Error* cause() const { return cause_.get(); }
    const Error& root() const { return cause_ ? cause_->root() : *this; }

    // "outer: cause: root cause"
    std::string chain() const { return cause_ ? message_ + ": " + cause_->chain() : message_; }

  private:
    std::string message_;
    int code_ = 0;
    std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error(std::move(message)));
}

template <class... Args>
std::unexpected<Error> fail(fmt::format_string<Args...> format, Args&&... args) {
    return std::unexpected<Error>(Error(fmt::format(format, std::forward<Args>(args)...)));
}

// With a code for the caller to classify: fail(Error("database is locked", SQLITE_BUSY)).
inline std::unexpected<Error> fail(Error error) {
    return std::unexpected<Error>(std::move(error));
}

// Adds an outer message to a failed result, leaving a success untouched:
//   return with_context(load(path), fmt::format("reading {}", path));
template <class T>
Result<T> with_context(Result<T> result, std::string_view outer) {
    if (!result)
        return std::unexpected<Error>(std::move(result.error()).context(std::string(outer)));
    return result;
}

// The text of errno as the operating system words it, e.g. "Permission denied (os error 13)".
std::string os_error_text(int errnum);

}  // namespace quorvin
