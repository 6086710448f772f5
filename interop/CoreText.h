#pragma once

#include <cstddef>
#include <string>

#include <TamselFacade/FacadeTextView.h>

#include "interop/Conversion.h"
#include "runtime/ThreadScratch.h"

namespace TamselFacade::Interop {

/// Facade text converted to 8-bit text, as Interop::toCore does, into a string that the
/// calling thread keeps (runtime/ThreadScratch.h): a name converted on every call does not
/// touch the heap once the thread's string has grown to it. Strings that grew beyond a
/// kilobyte are not kept.
///
/// Thread-safety: an object must stay on the thread that made it.
class CoreText {
public:
    /// @throws TamselException "Supplied string is null" when `str` is absent.
    explicit CoreText(FacadeTextView str) { toCore(str, mScratch.text()); }

    [[nodiscard]] const std::string& text() const noexcept { return mScratch.text(); }

private:
    static constexpr std::size_t retainedCapacity = 1024;

    Runtime::ThreadScratch<std::string, retainedCapacity> mScratch;
};

}  // namespace TamselFacade::Interop
