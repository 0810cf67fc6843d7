// run/thread_annotations.h: the locking of the threaded run, stated where the data is.
// A member marked GUARDED_BY(mutex_) is touched only with mutex_ held; a function marked
// REQUIRES(mutex_) is called only with it held. Clang checks every access at compile
// time (-Wthread-safety); other compilers read the marks as nothing.
#pragma once

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define TERVALE_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define TERVALE_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) TERVALE_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY TERVALE_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) TERVALE_THREAD_ATTRIBUTE(guarded_by(x))
#define REQUIRES(...) TERVALE_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) TERVALE_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TERVALE_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define EXCLUDES(...) TERVALE_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))

namespace tervale {

/// A mutex whose holders the analysis can follow.
class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

/// Holds a Mutex for its scope, and waits on condition variables with it.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  ~MutexLock() RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  /// Lets go of the mutex until `changed` is notified (or spuriously), then holds it
  /// again. The caller tests its condition in a loop, in its own scope, where the
  /// analysis sees the mutex held.
  void wait(std::condition_variable& changed) { changed.wait(lock_); }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace tervale
