#include <TamselFacade/TamselException.h>

#include <string>
#include <type_traits>
#include <utility>

#include <gtest/gtest.h>

namespace {

using TamselFacade::TamselException;

TEST(TamselException, CarriesItsMessageAsUtf16AndUtf8) {
    const TamselException error(u"Unknown criterion : 'R\u00E9gime'");
    EXPECT_EQ(error.Message(), u"Unknown criterion : 'R\u00E9gime'");
    EXPECT_STREQ(error.what(), "Unknown criterion : 'R\xC3\xA9gime'");
}

// A host that moves an exception into a container or a std::exception_ptr and reads the
// original afterwards must not crash: moving copies.
TEST(TamselException, AMovedFromExceptionKeepsItsMessage) {
    static_assert(std::is_nothrow_move_constructible_v<TamselException>);
    static_assert(std::is_nothrow_move_assignable_v<TamselException>);
    TamselException original(u"Object is disposed.");
    // Written as a host writes it; that the move copies is the point.
    const TamselException moved(std::move(original));  // NOLINT(performance-move-const-arg)
    EXPECT_EQ(moved.Message(), u"Object is disposed.");
    EXPECT_EQ(original.Message(), u"Object is disposed.");  // NOLINT(bugprone-use-after-move)
    EXPECT_STREQ(original.what(), "Object is disposed.");   // NOLINT(bugprone-use-after-move)

    TamselException assigned(u"other");
    assigned = std::move(original);  // NOLINT(performance-move-const-arg)
    EXPECT_EQ(assigned.Message(), u"Object is disposed.");
    EXPECT_STREQ(original.what(), "Object is disposed.");  // NOLINT(bugprone-use-after-move)
}

}  // namespace
