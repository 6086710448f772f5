#pragma once

#include <exception>
#include <string>
#include <typeinfo>

#include <gtest/gtest.h>

namespace TamselFacade::Testing {

/// Success when `action()` throws an `Exception` whose Message() equals `expected`;
/// otherwise a failure that says what was thrown instead. `Exception` is a type with a
/// Message() returning facade text, such as TamselException.
template <typename Exception, typename Action>
::testing::AssertionResult throwsWithMessage(Action&& action, const std::u16string& expected) {
    try {
        action();
    } catch (const Exception& error) {
        if (error.Message() == expected) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "threw the expected type with message "
                                             << ::testing::PrintToString(error.Message())
                                             << ", expected " << ::testing::PrintToString(expected);
    } catch (const std::exception& error) {
        return ::testing::AssertionFailure()
               << "threw " << typeid(error).name() << " (" << error.what() << ")";
    } catch (...) {
        return ::testing::AssertionFailure() << "threw something that is not an exception";
    }
    return ::testing::AssertionFailure() << "threw nothing";
}

}  // namespace TamselFacade::Testing

/// Expects `statement` to throw `Exception` with Message() equal to `message` (facade
/// text); the failure is reported at the caller's line, as with EXPECT_THROW. As there, a
/// [[nodiscard]] result is discarded with a cast to void.
#define TAMSEL_EXPECT_THROW_MESSAGE(statement, Exception, message) \
    EXPECT_TRUE(::TamselFacade::Testing::throwsWithMessage<Exception>([&] { statement; }, message))
