#pragma once
// The one error type of the program. Every fallible routine either returns its result or throws an
// AppError; library errors are converted into it once, where they enter our code, and an AppError is
// never wrapped in another. Anything else that escapes an operation is a fault of the program itself.

#include <exception>
#include <string>
#include <string_view>

namespace hl {

enum class ErrorKind { Message, Io, Json, Sqlite, Http, Zip };

class AppError : public std::exception {
public:
    AppError(ErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    // A message of the program's own.
    static AppError message(std::string_view text) { return {ErrorKind::Message, std::string(text)}; }
    // An operating-system failure: the system's text for the code, then " (os error N)".
    static AppError io(int os_error);
    // An I/O failure with a fixed description ("failed to write whole buffer", ...).
    static AppError io_text(std::string text) { return {ErrorKind::Io, std::move(text)}; }
    static AppError json(std::string text) { return {ErrorKind::Json, std::move(text)}; }
    static AppError sqlite(std::string text) { return {ErrorKind::Sqlite, std::move(text)}; }
    static AppError http(std::string text) { return {ErrorKind::Http, std::move(text)}; }
    static AppError zip(std::string text) { return {ErrorKind::Zip, std::move(text)}; }

    // The same error with what lies behind a fixed text (a path, the system's reason), for the places
    // that show it beside the text, such as the start-up diagnostics.
    AppError with_cause(std::string cause) && {
        cause_ = std::move(cause);
        return std::move(*this);
    }

    ErrorKind kind() const noexcept { return kind_; }
    // The text the user sees: the message, or the wrapped error's own text, never a prefix.
    const std::string& text() const noexcept { return text_; }
    const std::string& cause() const noexcept { return cause_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    ErrorKind kind_;
    std::string text_;
    std::string cause_;
};

// A failure that comes after the change it reports is made (a last flush, a clean-up): "the {change} is
// complete, but {text}", so that nobody takes the change for undone.
AppError failure_after_change(std::string_view change, const AppError& failure);

// The text of an operating-system error code as the Io variant shows it.
std::string os_error_text(int os_error);

// Throws AppError::io(errno) when `ok` is false; for the many thin system calls.
inline void check_os(bool ok);

}  // namespace hl

#include <cerrno>
inline void hl::check_os(bool ok) {
    if (!ok) throw AppError::io(errno);
}
