// run/page_allocator.h: an allocator for what a chunk's run keeps until the writer takes
// it (its daily lines, its days, the first bytes of a whole file). A block of a few
// hundred KiB or more is pages mapped for it alone and unmapped when it is let go of, so
// that the memory goes back to the system at once. From the C library's heap, blocks of
// the sizes these runs reach are kept by the allocator of the thread that made them once
// freed (their threads are many), and the resident memory of a run grows well past what
// it holds. Smaller blocks come from the heap as usual.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <new>

namespace tervale {

template <class T>
class PageAllocator {
 public:
  using value_type = T;

  PageAllocator() noexcept = default;
  template <class U>
  PageAllocator(const PageAllocator<U>&) noexcept {}  // NOLINT: converts as allocators do

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kMappedFrom) return static_cast<T*>(::operator new(bytes));
    void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(pages);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kMappedFrom) {
      ::operator delete(p);
    } else {
      ::munmap(p, bytes);
    }
  }

  template <class U>
  bool operator==(const PageAllocator<U>&) const noexcept {
    return true;
  }

 private:
  static constexpr std::size_t kMappedFrom = std::size_t{128} << 10;
};

}  // namespace tervale
