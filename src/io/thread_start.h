// io/thread_start.h: starting a thread where the system may refuse one. A limit on a
// user's processes, a container's pids limit or an address-space limit makes creating
// a thread fail; every thread of a run is a helper whose work the threads already
// running can take over, so a refusal makes a run slower, never different. Whoever
// starts a thread asks startThread() and does the work itself when it says no.
#pragma once

#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace tervale {

/// Starts `body` on a new thread held in `thread`. False, `thread` left empty, when the
/// system has no thread (or no memory for one) to give.
template <class Body>
bool startThread(std::thread& thread, Body&& body) {
  try {
    thread = std::thread(std::forward<Body>(body));
    return true;
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace tervale
