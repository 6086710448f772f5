#pragma once

// The engine's tests name the shared core-side recorder in their own namespace.
#include "support/CoreLogRecorder.h"

namespace CoreEngineTesting {
using TamselFacade::Testing::CoreLine;
using TamselFacade::Testing::CoreLogRecorder;
using TamselFacade::Testing::info;
using TamselFacade::Testing::warning;
}  // namespace CoreEngineTesting
