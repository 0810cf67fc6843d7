#include "run/chunk.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io/interruption.h"
#include "io/run_failure.h"

namespace tervale {

namespace {

// The bytes of a chunk, then the failure that ended its file's reading when there was one.
class ChunkSource final : public ByteSource {
 public:
  explicit ChunkSource(const Chunk& chunk) : chunk_(chunk), at_(chunk.inPlace ? chunk.begin : 0) {}

  std::size_t read(char* buffer, std::size_t capacity) override {
    // A window to the file's end (end -1) is read until the file ends.
    const long long end = chunk_.inPlace ? chunk_.end : static_cast<long long>(chunk_.size);
    const std::size_t n = end < 0 ? capacity
                                  : static_cast<std::size_t>(std::min<long long>(static_cast<long long>(capacity), end - at_));
    if (n == 0) {
      if (chunk_.failure) std::rethrow_exception(chunk_.failure);
      return 0;
    }
    if (!chunk_.inPlace) {
      // (in memory)
      std::memcpy(buffer, chunk_.bytes.get() + at_, n);
      at_ += static_cast<long long>(n);
      return n;
    }
    throwIfInterrupted();
    for (;;) {
      const ssize_t got = ::pread(chunk_.file->fd, buffer, n, static_cast<off_t>(chunk_.file->base + at_));
      if (got > 0) {
        at_ += got;
        return static_cast<std::size_t>(got);
      }
      if (got == 0 && end < 0) return 0;
      if (got == 0) failRun(name() + ": cannot read input file: it was cut short while being read");
      if (errno != EINTR) failRun(name() + ": cannot read input file: " + std::strerror(errno));
    }
  }
  const std::string& name() const override { return chunk_.file->name; }

 private:
  const Chunk& chunk_;
  long long at_;
};

}  // namespace

std::unique_ptr<ByteSource> Chunk::source() const { return std::make_unique<ChunkSource>(*this); }

}  // namespace tervale
