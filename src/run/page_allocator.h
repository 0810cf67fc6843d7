// run/page_allocator.h: an allocator for what a chunk's run keeps until the writer takes
// it (its daily lines, its days, the first bytes of a whole file). A block of 128 KiB or
// more is whole pages of its own (io/page_shelf.h): let go of, they serve the next block
// of the same size (the first bytes of the next small file) or go back to the system.
// From the C library's heap, blocks of the sizes these runs reach are kept by the
// allocator of the thread that made them once freed (their threads are many), and the
// resident memory of a run grows well past what it holds. Smaller blocks come from the
// heap as usual.
#pragma once

#include <cstddef>
#include <new>

#include "io/page_shelf.h"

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
    return reinterpret_cast<T*>(takePages(wholePages(bytes)));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kMappedFrom) {
      ::operator delete(p);
    } else {
      letGoOfPages(reinterpret_cast<char*>(p), wholePages(bytes));
    }
  }

  template <class U>
  bool operator==(const PageAllocator<U>&) const noexcept {
    return true;
  }

 private:
  static constexpr std::size_t kMappedFrom = std::size_t{128} << 10;
  static constexpr std::size_t kPage = 4096;
  // Sizes as mapped, so that a block one byte longer than another still fits its pages.
  static constexpr std::size_t wholePages(std::size_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }
};

}  // namespace tervale
