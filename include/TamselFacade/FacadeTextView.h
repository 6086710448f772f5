#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <TamselFacade/FacadeText.h>

namespace TamselFacade {

/// Facade text taken by a function that only reads it during the call: absent, or a view of
/// UTF-16 text that the caller owns. It converts implicitly from everything a host passes
/// as facade text, so that a call written with a literal, a `std::u16string` or a
/// `FacadeText` compiles as it is and nobody allocates to make it:
///
///     manager.SetCriterionValue(u"Mode", 1);        // a literal: no string is built
///     manager.SetCriterionValue(name, 1);           // std::u16string, u16string_view
///     manager.SetCriterionValue(std::nullopt, 1);   // absent
///
/// A null `const char16_t*`, `std::nullopt`, an empty `FacadeText` and `{}` are absent; an
/// empty string or view is present, empty text. A pointer is read up to its first NUL, as a
/// `std::u16string` built from it would be; a string or a view is taken whole, NULs and all.
///
/// Ownership: none. The view must not outlive the text it was made from, which is why a
/// function takes it by value for the duration of a call and keeps nothing of it.
/// Thread-safety: a value; reading the text while another thread writes it is a data race,
/// as for any view.
class FacadeTextView {
public:
    /// Absent text.
    constexpr FacadeTextView() noexcept = default;

    /// Absent text.
    constexpr FacadeTextView(std::nullopt_t /*absent*/) noexcept {}

    /// The text up to its first NUL; absent when `text` is null.
    constexpr FacadeTextView(const char16_t* text) noexcept
        : mData(text),
          mSize(text != nullptr ? std::char_traits<char16_t>::length(text) : absentSize) {}

    /// The whole of `text`.
    constexpr FacadeTextView(std::u16string_view text) noexcept
        : mData(text.data()), mSize(text.size()) {}

    /// The whole of `text`.
    FacadeTextView(const std::u16string& text) noexcept : mData(text.data()), mSize(text.size()) {}

    /// The whole of the text `text` holds; absent when it holds none.
    FacadeTextView(const FacadeText& text) noexcept
        : mData(text ? text->data() : nullptr), mSize(text ? text->size() : absentSize) {}

    /// True when there is text, also empty text.
    [[nodiscard]] constexpr explicit operator bool() const noexcept { return mSize != absentSize; }

    /// The text. Only for present text: check first.
    [[nodiscard]] constexpr std::u16string_view operator*() const noexcept {
        return {mData, mSize};
    }

private:
    // No view can be this long (it exceeds any string's max_size()), so it marks absence
    // and keeps the type at two words, which are passed in registers.
    static constexpr std::size_t absentSize = std::u16string_view::npos;

    const char16_t* mData = nullptr;
    std::size_t mSize = absentSize;
};

}  // namespace TamselFacade
