// run/chunk.h: the unit of work of the threaded run: whole lines of one file, from a
// line start to a line start or to the file's end. Its bytes are in memory (an inflated
// member, a pipe) or a window of a plain regular file that whoever runs the chunk reads
// at its offsets. A chunk whose file could not be read further ends where reading
// stopped: its last whole line is followed by that failure.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "io/byte_source.h"
#include "io/descriptor_budget.h"

namespace tervale {

/// The bytes of a chunk held in memory, in pages mapped for it. The buffer goes back to
/// a shelf when the chunk is done with, for the next chunks, so that a long run does not
/// fault in fresh pages for every chunk; past what the shelf keeps, pages go back to the
/// system at once (not to an allocator's heap of the thread that freed them, where the
/// many threads of a run would keep them resident).
class ChunkBuffer {
 public:
  ChunkBuffer() = default;
  /// A buffer of `capacity` bytes, from the shelf when it holds one of that size.
  explicit ChunkBuffer(std::size_t capacity);
  ~ChunkBuffer();
  ChunkBuffer(ChunkBuffer&& other) noexcept;
  ChunkBuffer& operator=(ChunkBuffer&& other) noexcept;
  ChunkBuffer(const ChunkBuffer&) = delete;
  ChunkBuffer& operator=(const ChunkBuffer&) = delete;

  char* data() const { return data_; }
  std::size_t capacity() const { return capacity_; }

 private:
  char* data_ = nullptr;
  std::size_t capacity_ = 0;
};

/// A file of the stream, shared by its chunks.
struct StreamFile {
  std::size_t index = 0;  // place in the stream, from 0
  std::string name;       // for messages and warnings
  std::unique_ptr<ByteSource> input;  // null when it could not be opened
  // Read in place: the descriptor, and the offset of the file's first byte of data.
  int fd = -1;
  long long base = 0;
  // The budget that lent the file its descriptor, given back once the file is closed.
  DescriptorBudget* budget = nullptr;
  // Opens the file again, to read its bytes once more from the start.
  std::function<std::unique_ptr<ByteSource>()> reopen;

  StreamFile() = default;
  StreamFile(const StreamFile&) = delete;
  StreamFile& operator=(const StreamFile&) = delete;
  ~StreamFile() { releaseDescriptor(); }
  void releaseDescriptor() {
    if (budget != nullptr) budget->release();
    budget = nullptr;
  }
};

/// What the reading of a compressed file said of the check of its bytes (see
/// ByteSource::ReadCheck), from `offset` of a chunk's bytes to the next such mark.
struct CheckAt {
  std::size_t offset = 0;
  ByteSource::ReadCheck check;
};

struct Chunk {
  std::shared_ptr<StreamFile> file;
  std::size_t piece = 0;    // place among the chunks of its file, from 0
  bool lastOfFile = false;  // the file ends with it
  // In memory: the bytes; in place: the window [begin, end) of the file from its base.
  ChunkBuffer bytes;
  std::size_t size = 0;
  bool inPlace = false;
  long long begin = 0;
  long long end = 0;
  // The whole file, opened, read and inflated by whoever runs the chunk: a small file,
  // whose bytes are then never held in memory.
  bool wholeFile = false;
  std::exception_ptr failure;  // reading stopped after these bytes (or opening the file failed)
  // In memory, of a compressed file: the check of the bytes read by each read of the
  // file, so that whoever reads the chunk is told what its reader would have been
  // told; and whether the file's end (of its last chunk) came with every member checked.
  std::vector<CheckAt> checks;
  bool endChecked = false;
  long long storedBytes = 0;   // bytes of the file as stored, taken up to the chunk's end

  /// The chunk's bytes as a source, then its failure.
  std::unique_ptr<ByteSource> source() const;
};

}  // namespace tervale
