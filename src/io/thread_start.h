// io/thread_start.h: starting a thread where the system may refuse one. A limit on a
// user's processes, a container's pids limit or an address-space limit makes creating
// a thread fail; every thread of a run is a helper whose work the threads already
// running can take over, so a refusal makes a run slower, never different. Whoever
// starts a thread asks startThread() and does the work itself when it says no.
//
// The helpers get stacks of kThreadStack bytes instead of the usual 8 MiB: none of
// them recurses; the deepest, the deflater's with its 64 KiB of output room, reaches
// about 90 KiB, the others about 16 KiB; and under an address-space limit every
// thread's stack counts whole, so that small stacks leave the room to the chunks.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <exception>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace tervale {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' frames are several times larger, and they keep shadow state on the stack.
inline constexpr std::size_t kThreadStack = std::size_t{4} << 20;
#else
inline constexpr std::size_t kThreadStack = std::size_t{256} << 10;
#endif

/// A thread of the run, as std::thread but started by startThread() on a stack of its
/// own size. Joined by its owner before it goes: one still joinable at its end ends the
/// program, as a std::thread does.
class Thread {
 public:
  Thread() = default;
  ~Thread() {
    if (started_) std::terminate();
  }
  Thread(Thread&& other) noexcept : id_(other.id_), started_(std::exchange(other.started_, false)) {}
  Thread& operator=(Thread&& other) noexcept {
    if (started_) std::terminate();
    id_ = other.id_;
    started_ = std::exchange(other.started_, false);
    return *this;
  }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  bool joinable() const { return started_; }
  void join() {
    if (!started_) return;
    ::pthread_join(id_, nullptr);
    started_ = false;
  }

 private:
  template <class Body>
  friend bool startThread(Thread& thread, Body&& body);

  pthread_t id_{};
  bool started_ = false;
};

/// Starts `body` on a new thread held in `thread`. False, `thread` left empty, when the
/// system has no thread (or no memory for one) to give.
template <class Body>
bool startThread(Thread& thread, Body&& body) {
  using Work = std::decay_t<Body>;
  std::unique_ptr<Work> work;
  try {
    work = std::make_unique<Work>(std::forward<Body>(body));
  } catch (const std::bad_alloc&) {
    return false;
  }
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return false;
  ::pthread_attr_setstacksize(&attributes, kThreadStack);
  // The body runs once and is let go of on its own thread; an exception that escapes it
  // ends the program, as it does from a std::thread.
  void* (*const trampoline)(void*) = [](void* given) -> void* {
    const std::unique_ptr<Work> own(static_cast<Work*>(given));
    [&]() noexcept { (*own)(); }();
    return nullptr;
  };
  const int refused = ::pthread_create(&thread.id_, &attributes, trampoline, work.get());
  ::pthread_attr_destroy(&attributes);
  if (refused != 0) return false;
  work.release();  // the thread's now
  thread.started_ = true;
  return true;
}

}  // namespace tervale
