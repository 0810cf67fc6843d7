/*
 * Turns an error message into a thrown RunFailure; control never returns to the caller.
 */
#include "io/run_failure.h"

namespace tervale {

void failRun(const std::string& message) { throw RunFailure(message); }

}  // namespace tervale
