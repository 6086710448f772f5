#pragma once

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/AssertionRecorder.h"

namespace TamselFacade::Testing {

/// A fixture that records the reports sent to Diagnostics: any report fails the test,
/// unless the test reads them through reports(), which says that it expects them.
class ReportCheckedTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (!mReportsExpected) {
            EXPECT_THAT(assertions.messages(), ::testing::IsEmpty());
        }
    }

    /// The reports so far; the test will not fail for them.
    std::vector<std::string> reports() {
        mReportsExpected = true;
        return assertions.messages();
    }

    AssertionRecorder assertions;

private:
    bool mReportsExpected = false;
};

}  // namespace TamselFacade::Testing
