// run/chunk_reader.h: the reader of the threaded run. It walks the inputs in order and
// hands each file's chunks on in stream order, to the workers and to the writer. A
// regular file of no more than a chunk is handed on unopened, as one chunk that its
// worker opens, reads and inflates itself, so that many small files are read at once; so
// is, in a stream of several files, a compressed file of a few dozen chunks, so that
// several are inflated at once (what their runs hold: run/ahead_budget.h). A
// few larger regular files after the one being handed out are opened ahead, each cut
// into chunks on a thread of its own that also inflates it when compressed; standard
// input, pipes and files that are not there (yet) are opened only when reached. Files are opened ahead only while descriptors remain
// (io/descriptor_budget.h); a file that cannot be opened ahead is opened again when
// reached, and only a failure then is the stream's: the run fails where the single loop
// would, and needs no more descriptors than it. As in the single loop, a file read to
// its end is closed once the next one is open, or, keeping going, just before (one read
// in place, once its chunks are written).
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>

#include "run/chunk.h"
#include "run/chunk_worker.h"
#include "run/file_chunker.h"
#include "run/hand_over.h"
#include "run/thread_annotations.h"

namespace tervale {

/// The inputs of a stream, as the reader opens them.
class StreamInputs {
 public:
  virtual ~StreamInputs() = default;
  virtual std::size_t count() const = 0;
  /// Opens input `index`; throws RunFailure as reading it would fail when it is reached.
  virtual std::unique_ptr<ByteSource> open(std::size_t index) = 0;
  /// Opening it neither waits nor takes bytes that another reader would see.
  virtual bool mayOpenEarly(std::size_t index) const = 0;
  /// When it is a plain regular file, it may be read at its offsets (not standard input,
  /// whose position another reader may rely on).
  virtual bool mayReadInPlace(std::size_t index) const = 0;
  /// The path of a named file, which may be looked at before it is opened (and is the
  /// name its messages give); empty for anything else.
  virtual std::string path(std::size_t index) const = 0;
};

/// A chunk on its way: the workers and the writer share it; its worker hands the run
/// back in `result`. One the reader handed on is `counted` among the chunks in flight
/// until whoever lets go of it last says so (ChunkReader::letGo).
struct Ticket {
  Chunk chunk;
  HandOver<ChunkRun> result{1};
  bool counted = false;
};
using TicketQueue = HandOver<std::shared_ptr<Ticket>>;

class ChunkReader {
 public:
  /// With `keepGoing`, a file that fails is one whose chunks end there, and the stream
  /// goes on with the next file; otherwise the stream ends there.
  ChunkReader(StreamInputs& inputs, const ChunkSizes& sizes, const ReadingRules& rules, std::size_t filesAhead,
              bool keepGoing = false);
  ~ChunkReader();
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;

  /// Opens the first input and makes its first read, so that an input that cannot be
  /// read fails before any output is opened, as the single loop's first read fails.
  void prime();

  /// The stream's next chunk, in stream order; none after the last, or once stopped.
  /// After a chunk with a failure, none.
  std::optional<Chunk> next() EXCLUDES(mutex_);

  /// Hands every chunk to `work` (unless null) and, in stream order, to `inOrder`, then
  /// closes both. Returns early once stopped. Where memory runs out, it waits for the
  /// chunks in flight to be let go of and tries again; where none is in flight, the
  /// stream ends there with a chunk that fails for want of memory.
  void run(TicketQueue* work, TicketQueue& inOrder);

  /// A chunk that run() handed on has been let go of, its memory with it.
  void letGo() { inFlight_.letGo(); }
  /// Memory ran out on the way (ChunksInFlight::ranShort), or a worker says so.
  bool memoryRanShort() const { return inFlight_.ranShort(); }
  void noteMemoryShort() { inFlight_.noteShort(); }

  /// From any thread: next() and run() return soon, and the files opened stop reading.
  void stop() EXCLUDES(mutex_);

  /// Once nothing calls next() any more: stops the files' threads and waits for them, so
  /// that a file may then be asked whether its bytes were damaged.
  void close() EXCLUDES(mutex_);

 private:
  struct Opened {
    std::shared_ptr<StreamFile> file;
    std::unique_ptr<FileChunker> chunker;  // none for a whole-file chunk
    bool wholeFile = false;
    long long storedBytes = 0;
  };
  Opened open(std::size_t index, bool early, bool prime = false);
  std::optional<Opened> wholeFile(std::size_t index);
  void openAhead();
  void closeFinished();
  bool endsStream(const std::exception_ptr& failure) const;
  bool handOut(Chunk chunk, TicketQueue* work, TicketQueue& inOrder);
  // Ends the stream with `failed` (a chunk of no bytes, or none: a file of its own) and `failure`.
  void handOutFailure(Chunk failed, std::exception_ptr failure, TicketQueue* work, TicketQueue& inOrder);

  StreamInputs& inputs_;
  ChunkSizes sizes_;
  ReadingRules rules_;
  std::size_t filesAhead_;
  bool keepGoing_;
  bool wholeFiles_;  // small files are whole-file chunks
  std::size_t next_ = 0;     // the input to open next, ahead or reached
  std::size_t reached_ = 0;  // the input whose chunks next() hands out
  bool ended_ = false;       // a chunk with a failure was handed out
  std::shared_ptr<StreamFile> finished_;  // the file handed out last, still open
  std::atomic<bool> stopping_{false};
  ChunksInFlight inFlight_;
  // Had from the start, for the chunk that ends the stream where memory ran out.
  std::shared_ptr<Ticket> spare_;
  std::shared_ptr<StreamFile> spareFile_;
  DescriptorBudget descriptors_;  // held by the files open ahead, and by those read in place
  Mutex mutex_;
  std::deque<Opened> opened_ GUARDED_BY(mutex_);  // the file being handed out, and those ahead
};

}  // namespace tervale
