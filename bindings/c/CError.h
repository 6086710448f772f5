#pragma once

#include <exception>
#include <memory>
#include <string>

#include <TamselFacade/tamsel.h>

namespace TamselFacade::Bindings {

/// An error that the C interface raises itself, with the status it maps to: a bad argument
/// it checked (TAMSEL_ERROR_ARGUMENT), or a refusal of the host's logger
/// (TAMSEL_ERROR_LOGGER), which passes through the facade as any error of a host logger.
///
/// Ownership: copies share the message, so that copying never throws.
class CError : public std::exception {
public:
    /// `utf16` and `utf8` are the same message.
    CError(tamsel_status status, std::u16string utf16, std::string utf8);

    [[nodiscard]] tamsel_status status() const noexcept { return mStatus; }
    [[nodiscard]] const std::u16string& message() const noexcept;
    [[nodiscard]] const char* what() const noexcept override;

private:
    struct Text {
        std::u16string utf16;
        std::string utf8;
    };

    tamsel_status mStatus;
    std::shared_ptr<const Text> mText;
};

/// A bad argument, with an ASCII message.
[[nodiscard]] CError argumentError(const char* message);

}  // namespace TamselFacade::Bindings
