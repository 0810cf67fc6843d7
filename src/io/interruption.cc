#include "io/interruption.h"

#include <csignal>

#include <atomic>
#include <mutex>

namespace tervale {

namespace {

std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free, "the flag is set from a signal handler");

extern "C" void recordSignal(int signal) {
  int none = 0;
  // The exchange succeeds only while the value is 0, so the first signal wins: SIGINT followed by
  // SIGTERM still reports SIGINT.
  received.compare_exchange_strong(none, signal, std::memory_order_relaxed);
}

// The hosted runs going on; the last one to end forgets the stop.
std::mutex hostedMutex;
int hostedRuns = 0;

}  // namespace

std::string Interrupted::signalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signal);
  }
}

void installInterruptionHandlers() {
  struct sigaction action {};
  action.sa_handler = recordSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls resume: every wait for bytes polls with a short timeout
  // and looks at the flag itself.
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous {};
    // Passing a null new action only queries the current one, so an ignored signal is left
    // untouched.
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

// Relaxed order is enough because the number is the only data the handler passes on.
int interruptingSignal() { return received.load(std::memory_order_relaxed); }

HostedRun::HostedRun() {
  std::lock_guard<std::mutex> lock(hostedMutex);
  ++hostedRuns;
}

HostedRun::~HostedRun() {
  std::lock_guard<std::mutex> lock(hostedMutex);
  if (--hostedRuns == 0) received.store(0, std::memory_order_relaxed);
}

void HostedRun::interrupt(int signal) {
  // Outside every hosted run there is nothing to stop, and nothing would forget it.
  std::lock_guard<std::mutex> lock(hostedMutex);
  if (hostedRuns > 0) recordSignal(signal);
}

void throwIfInterrupted() {
  const int signal = interruptingSignal();
  if (signal != 0) throw Interrupted(signal);
}

}  // namespace tervale
