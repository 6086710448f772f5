/*
 * Passes each line on with a flag, true for a warning, or drops it without a logger.
 */
#include "core/engine/CEngineLog.h"

namespace CoreEngine {

void CEngineLog::info(const std::string& line) const {
    if (mLogger != nullptr) {
        mLogger->log(false, line);
    }
}

void CEngineLog::warning(const std::string& line) const {
    if (mLogger != nullptr) {
        mLogger->log(true, line);
    }
}

}  // namespace CoreEngine
