// run/file_chunker.h: cuts one file of the stream into chunks, on a thread of its own, a
// chunk or two ahead of the reader that takes them. A plain regular file is cut in
// place: only the bytes around each cut are read here, and each chunk is a window of the
// file that its worker reads itself. Any other file (compressed, a pipe, standard
// input) is read here, and inflated by the same thread when compressed, into chunks held
// in memory; each chunk keeps what the reads of a compressed file said of the check of
// their bytes (io/line_sink.h).
//
// A chunk grows to the chunk size, then ends where the next line starts another
// station-day (run/day_cut.h); past the long-chunk size without one it ends at the next
// line start, whatever day it cuts. So memory stays bounded whatever the input: in
// memory, of a line longer than any record only the head that the line reader keeps
// (and more than a record can hold, so that it is still read as too long) is held.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "day/reading_rules.h"
#include "io/thread_start.h"
#include "run/chunk.h"
#include "run/day_cut.h"
#include "run/hand_over.h"

namespace tervale {

struct ChunkSizes {
  std::size_t inMemory = std::size_t{1} << 20;  // bytes of a chunk held in memory
  std::size_t inPlace = std::size_t{4} << 20;   // bytes of a window of a plain file
  // Bytes past which a chunk ends at any line start; 0: four times its size.
  std::size_t longChunk = 0;
};

class FileChunker {
 public:
  /// Cuts `file` (open, its input not read yet) for a record loop by `rules`. Where
  /// memory runs out, it waits for the chunks `inFlight` (unless null) to give some back
  /// and tries again; a file ahead of the stream waits until it is reached.
  FileChunker(std::shared_ptr<StreamFile> file, const ChunkSizes& sizes, const ReadingRules& rules,
              ChunksInFlight* inFlight = nullptr);
  /// Stops the thread and waits for it.
  ~FileChunker();
  FileChunker(const FileChunker&) = delete;
  FileChunker& operator=(const FileChunker&) = delete;

  /// Makes the first read of a file read into memory, on the calling thread; throws what
  /// it throws. Called before start(), when at all.
  void prime();

  /// Starts the thread; where no thread can be had, the chunks are made by the caller
  /// of next().
  void start();

  /// The file's next chunk, waited for; none after the last one (which has
  /// lastOfFile set), or once stopped.
  std::optional<Chunk> next();

  /// Ends the thread's work soon: a read waiting for bytes gives up.
  void stop();

  /// The stream has reached the file: its chunks are the ones handed out now.
  void reach();

 private:
  std::optional<Chunk> make();       // the next chunk; none after the last
  std::optional<Chunk> makeInPlace();
  std::optional<Chunk> makeInMemory();
  bool readMore();                    // in memory: reads the next block; false at the file's end
  Chunk cutAt(std::size_t at);        // in memory: the bytes before `at` as a chunk
  void run();                         // the thread

  std::shared_ptr<StreamFile> file_;
  ChunkSizes sizes_;
  std::size_t holdLimit_;
  std::size_t piece_ = 0;
  bool ended_ = false;  // the last chunk was made

  // In place: where the next chunk begins.
  long long at_ = 0;

  // In memory: the bytes read and not yet cut, and how they were looked at.
  ChunkBuffer buffer_;
  std::size_t size_ = 0;
  bool atFileEnd_ = false;
  std::exception_ptr failure_;   // reading stopped here
  bool droppingLine_ = false;    // the tail of a line longer than any record is dropped
  std::vector<CheckAt> checks_;  // what the reads of the bytes held said of their check
  bool endChecked_ = false;
  std::size_t lineStartFrom_ = 0;  // the search for a line start at the chunk size resumes here
  bool cutting_ = false;           // cutter_ looks from a line start at the chunk size on
  DayCutter cutter_;
  long long pendingCut_ = DayCutter::kNone;  // a cut found, where the next chunk ends
  long long storedBytes_ = 0;

  // A chunk or two ahead of the reader: a station-year file ahead is then mostly
  // inflated when the stream reaches it.
  HandOver<Chunk> chunks_{2};
  ChunksInFlight* inFlight_;
  std::atomic<bool> reached_{false};
  std::atomic<bool> stopping_{false};
  bool inline_ = false;  // no thread: next() makes the chunks
  Thread thread_;
};

}  // namespace tervale
