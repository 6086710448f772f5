#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <TamselFacade/FacadeText.h>

namespace TamselFacade {

namespace Detail {
/// What FacadeTextView reads up to a NUL through a pointer: a pointer or null, but not an
/// array, which has a constructor of its own that knows its size.
template <typename Text>
concept TextPointer = std::is_nothrow_convertible_v<Text, const char16_t*> &&
    !std::is_array_v<std::remove_reference_t<Text>>;
}  // namespace Detail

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
/// `std::u16string` built from it would be; so is an array (a literal), but never beyond its
/// end; a string or a view is taken whole, NULs and all.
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
    template <Detail::TextPointer Pointer>
    constexpr FacadeTextView(Pointer&& text) noexcept
        : mData(static_cast<const char16_t*>(text)),
          mSize(mData != nullptr ? std::char_traits<char16_t>::length(mData) : absentSize) {}

    /// The array's text up to its first NUL, or all of it when it holds none. The search is
    /// bounded by the array's size, so that the compiler folds it for a literal: a call
    /// written with one passes a constant length instead of measuring the literal on every
    /// call, as it does for a pointer.
    template <std::size_t capacity>
    [[gnu::always_inline]] constexpr FacadeTextView(const char16_t (&text)[capacity]) noexcept
        : mData(text), mSize(lengthBeforeNul(text, capacity)) {}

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
    [[gnu::always_inline]] static constexpr std::size_t lengthBeforeNul(
        const char16_t* text, std::size_t capacity) noexcept {
        std::size_t length = 0;
        while (length != capacity && text[length] != u'\0') {
            ++length;
        }
        return length;
    }

    // No view can be this long (it exceeds any string's max_size()), so it marks absence
    // and keeps the type at two words, which are passed in registers.
    static constexpr std::size_t absentSize = std::u16string_view::npos;

    const char16_t* mData = nullptr;
    std::size_t mSize = absentSize;
};

}  // namespace TamselFacade
