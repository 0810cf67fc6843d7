// run/chunk.h: the unit of work of the threaded run: whole lines of one file, from a
// line start to a line start or to the file's end. Its bytes are in memory (an inflated
// member, a pipe) or a window of a plain regular file that whoever runs the chunk reads
// at its offsets. A chunk whose file could not be read further ends where reading
// stopped: its last whole line is followed by that failure.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "io/byte_source.h"
#include "io/descriptor_budget.h"
#include "run/thread_annotations.h"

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

/// The chunks handed on by the reader and not yet let go of once written, whose memory
/// comes back as each is let go. Where memory runs out on the way in (a limit on
/// address space), the thread that wanted it waits for one of them to be let go and tries
/// again, so that the run goes on with fewer chunks ahead of the writer; only once none
/// is in flight is the want of memory the run's. Safe from any thread.
class ChunksInFlight {
 public:
  void handedOn() EXCLUDES(mutex_);
  void letGo() EXCLUDES(mutex_);
  /// The stream has reached another file: a thread cutting a file ahead of the stream
  /// waits for memory until its file is reached.
  void fileReached() EXCLUDES(mutex_);
  /// Wakes every thread waiting for memory, to look at its stop flag.
  void wake() EXCLUDES(mutex_);

  /// Counts what came back; taken before an allocation is tried.
  std::uint64_t generation() const EXCLUDES(mutex_);
  /// After an allocation tried at `seen` failed: waits until something came back since
  /// (true: try again), while chunks are in flight or the file is not `reached` yet.
  /// False when nothing can come back, or once `stopping`.
  bool waitForMemory(std::uint64_t seen, const std::atomic<bool>* reached, const std::atomic<bool>& stopping)
      EXCLUDES(mutex_);
  /// Memory ran out at least once: files are no longer opened ahead of the stream, nor
  /// chunks run side by side.
  bool ranShort() const { return ranShort_.load(); }
  void noteShort() { ranShort_.store(true); }
  /// Once memory has run short, waits while `most` chunks or more are in flight (or
  /// until `stopping`): the reader then runs only a few chunks ahead of the writer.
  void waitForRoom(long long most, const std::atomic<bool>& stopping) EXCLUDES(mutex_);

 private:
  mutable Mutex mutex_;
  std::condition_variable cameBack_;
  long long inFlight_ GUARDED_BY(mutex_) = 0;
  std::uint64_t generation_ GUARDED_BY(mutex_) = 0;
  std::atomic<bool> ranShort_{false};
};

/// Gives the spare buffers kept for the next chunks back to the system: memory ran out.
void giveSpareBuffersBack();

/// After an attempt begun at `seen` ran out of memory: gives the spare buffers back and
/// waits for memory to come back (ChunksInFlight::waitForMemory). True: try again;
/// `lastTry` is then set where nothing is in flight any more.
bool mayTryAgainForMemory(ChunksInFlight* inFlight, std::uint64_t seen, const std::atomic<bool>* reached,
                          const std::atomic<bool>& stopping, bool& lastTry);

/// Runs `attempt`, again each time it runs out of memory (std::bad_alloc, or a
/// decompression that cannot start) and memory has come back since (see
/// ChunksInFlight); rethrows once none can. `attempt` must leave nothing changed when it
/// throws. Without `inFlight`, it is run once.
template <class Attempt>
auto retryingForMemory(ChunksInFlight* inFlight, const std::atomic<bool>* reached, const std::atomic<bool>& stopping,
                       Attempt attempt) -> decltype(attempt()) {
  bool lastTry = false;
  for (;;) {
    const std::uint64_t seen = inFlight != nullptr ? inFlight->generation() : 0;
    try {
      return attempt();
    } catch (const NoDescriptorLeft&) {
      throw;
    } catch (const std::bad_alloc&) {
      if (!mayTryAgainForMemory(inFlight, seen, reached, stopping, lastTry)) throw;
    } catch (const MachineLimit&) {
      if (!mayTryAgainForMemory(inFlight, seen, reached, stopping, lastTry)) throw;
    }
  }
}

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
  // Of a whole file opened before the run (the stream's first): the bytes of its first
  // read, made then, and what that read said of their check; its reader takes them first.
  std::string primed;
  ByteSource::ReadCheck primedCheck;

  /// The file is to be read again from its start: opened anew, its first read too.
  void readAgainFromStart() {
    input.reset();
    primed.clear();
  }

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
