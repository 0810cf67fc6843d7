// io/run_failure.h: the one error path of the file layer. A run that cannot go on
// ends with a RunFailure whose text is the single line written to standard error.
#pragma once

#include <stdexcept>
#include <string>

namespace tervale {

// The run cannot go on; message() is the text after the "tervale-daily: error: " prefix.
class RunFailure : public std::runtime_error {
 public:
  explicit RunFailure(const std::string& message) : std::runtime_error(message) {}
};

/// A run that cannot go on for want of something the machine gives (descriptors,
/// memory), not for a fault of an input: a run that keeps going past failed inputs ends
/// on it all the same, as a run that does not keep going would.
class MachineLimit : public RunFailure {
 public:
  using RunFailure::RunFailure;
};

/// Throws a RunFailure with the given message.
[[noreturn]] void failRun(const std::string& message);

}  // namespace tervale
