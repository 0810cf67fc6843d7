#include "io/page_shelf.h"

#include <sys/mman.h>

#include <mutex>
#include <new>
#include <vector>

namespace tervale {

namespace {

class PageShelf {
 public:
  static PageShelf& instance() {
    static PageShelf* const shelf = new PageShelf;  // never destroyed: buffers may outlive statics
    return *shelf;
  }
  char* take(std::size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->size != size) continue;
      char* pages = it->pages;
      kept_.erase(it);
      bytes_ -= size;
      return pages;
    }
    return nullptr;
  }
  void giveBack() {
    std::vector<Kept> kept;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      kept.swap(kept_);
      bytes_ = 0;
    }
    for (const Kept& pages : kept) ::munmap(pages.pages, pages.size);
  }
  // False when the pages are not kept: the caller unmaps them. Called as buffers are let
  // go (from destructors), so a shelf that cannot grow for want of memory keeps nothing.
  bool keep(char* pages, std::size_t size) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    if (bytes_ + size > (size <= kSmallBlock ? kShelfBytes : kLargeShelfBytes)) return false;
    try {
      kept_.push_back({pages, size});
    } catch (const std::bad_alloc&) {
      return false;
    }
    bytes_ += size;
    return true;
  }

 private:
  // Blocks of an input's reads and inflating (up to 256 KiB and a page) are kept up to
  // 16 MiB: every worker of a run of small compressed files lets go of about 1 MiB of
  // them a file and takes as much again for the next, and with fewer kept the workers
  // mapped anew and waited on the address-space lock. Larger blocks only while the
  // shelf holds less than 4 MiB, so that large files' runs do not keep more idle.
  static constexpr std::size_t kSmallBlock = (std::size_t{256} << 10) + 4096;
  static constexpr std::size_t kShelfBytes = std::size_t{16} << 20;
  static constexpr std::size_t kLargeShelfBytes = std::size_t{4} << 20;
  struct Kept {
    char* pages;
    std::size_t size;
  };
  std::mutex mutex_;
  std::vector<Kept> kept_;
  std::size_t bytes_ = 0;
};

char* mapped(std::size_t size) {
  void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return pages == MAP_FAILED ? nullptr : static_cast<char*>(pages);
}

}  // namespace

char* takePages(std::size_t size) {
  if (char* kept = PageShelf::instance().take(size)) return kept;
  char* pages = mapped(size);
  if (pages == nullptr) {
    // Under a limit on address space, the pages kept may be what is missing.
    giveSparePagesBack();
    pages = mapped(size);
  }
  if (pages == nullptr) throw std::bad_alloc();
  return pages;
}

void letGoOfPages(char* pages, std::size_t size) noexcept {
  if (!PageShelf::instance().keep(pages, size)) ::munmap(pages, size);
}

void giveSparePagesBack() { PageShelf::instance().giveBack(); }

}  // namespace tervale
