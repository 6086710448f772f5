#pragma once

#include <exception>
#include <memory>
#include <string>

#include <TamselFacade/Export.h>

namespace TamselFacade {

/// The one error type of the facade. Every failure that the facade itself detects is a
/// TamselException with a fixed English message; errors raised by the core library or by
/// the host's logger pass through unchanged and are not wrapped in one.
///
/// The message is immutable. Copies share it, so copying never throws. There is no move:
/// moving copies, so an exception that was moved from keeps its message.
///
/// Thread-safety: an exception and its copies may be read from any thread at once.
class TAMSEL_FACADE_API TamselException : public std::exception {
public:
    /// Stores `message` as given.
    explicit TamselException(std::u16string message);

    // Declared so that no move is: a move would empty the shared message, and what() and
    // Message() of the moved-from exception would have nothing to read.

    /// Shares the message of `other`; moving copies too.
    TamselException(const TamselException& other) noexcept = default;
    /// Shares the message of `other`; moving copies too.
    TamselException& operator=(const TamselException& other) noexcept = default;
    ~TamselException() override = default;

    /// The message as facade text, exactly as given at construction.
    [[nodiscard]] const std::u16string& Message() const noexcept;

    /// The same message in UTF-8.
    [[nodiscard]] const char* what() const noexcept override;

private:
    struct Text;
    std::shared_ptr<const Text> mText;
};

}  // namespace TamselFacade
