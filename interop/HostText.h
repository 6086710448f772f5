#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "interop/Conversion.h"
#include "runtime/ThreadScratch.h"

namespace TamselFacade::Interop {

/// 8-bit text converted to facade text, as Interop::toHost does, into a string that the
/// calling thread keeps (runtime/ThreadScratch.h), for a log line or entry handed to the
/// host: an ordinary one is delivered without touching the heap. Strings that grew beyond
/// a million units are not kept, so that one huge entry does not pin its memory.
///
/// Thread-safety: an object must stay on the thread that made it.
class HostText {
public:
    explicit HostText(std::string_view text) { toHost(text, mScratch.text()); }

    [[nodiscard]] const std::u16string& text() const noexcept { return mScratch.text(); }

private:
    static constexpr std::size_t retainedCapacity = std::size_t{1} << 20;

    Runtime::ThreadScratch<std::u16string, retainedCapacity> mScratch;
};

}  // namespace TamselFacade::Interop
