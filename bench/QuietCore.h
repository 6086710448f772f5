#pragma once

#include <cstddef>
#include <string>

/// The quiet core: an implementation of the core library interface
/// (<ParameterMgrPlatformConnector.h>) that does as little as a core can, so that a
/// benchmark linked with it measures what the facade adds. It reads no file and starts at
/// once; getSelectionCriterion is one look-up in a hash map, setCurrentState stores the
/// state, and applyConfigurations only logs a fixed number of information lines, each the
/// same prebuilt text, on the calling thread.
///
/// Link it in place of a real core, never together with another one.
/// Thread-safety: one operation at a time per connector, as for any core.
namespace QuietCore {

/// The number of information lines that each connector constructed from now on logs per
/// applyConfigurations (0 at first). Call it before the connector is constructed, not
/// while one is being constructed on another thread.
void setLinesPerApply(std::size_t lines) noexcept;

/// The text of every line that applyConfigurations logs.
[[nodiscard]] const std::string& appliedLine() noexcept;

}  // namespace QuietCore
