// run/chunked_run.h: the record loop on every core over one stream. A reader thread
// reads the stream in large blocks and cuts it into chunks at changes of station; each
// worker runs the record loop over one chunk from the start state of the run, reading
// the first record of the next chunk as the closing record of its last day, exactly as
// the single loop does; the calling thread writes the chunks' daily lines in stream
// order. The first failure in stream order ends the run as the single loop would end
// it, with the same message and the same lines written before it; the stop record ends
// the stream for every later chunk. A fixed number of chunks is in flight.
//
// A single plain regular file is cut in place: the reader thread reads only around the
// places where it cuts, and each worker reads its own chunk from the file; its offset is
// left where reading the chunks written got to, the end of the file after a whole run,
// as the single loop leaves it. A chunk that grows long without a change of station is
// read on as a stream, a few blocks ahead, so memory stays bounded whatever the input.
//
// Threads are taken as the system gives them: with fewer workers than asked, or none
// (the writing thread then summarizes each chunk as it takes it), the run is the same;
// with no thread for the reader, the single loop runs on the calling thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "day/day_state.h"
#include "io/byte_source.h"
#include "io/line_sink.h"
#include "run/record_loop.h"

namespace tervale {

struct ChunkedRunOptions {
  int jobs = 2;  // worker threads
  // Bytes a chunk holds before it looks for a cut; 0: 1 MiB for chunks held in memory,
  // 8 MiB for a file cut in place, which holds none of them.
  std::size_t chunkSize = 0;
  // Bytes a chunk may hold without a change of station before the rest of it is read on
  // as a stream, on the writing thread, a few blocks ahead; 0: a few MiB.
  std::size_t longChunk = 0;
  // The stream is a single input: a plain regular file is then cut in place, each worker
  // reading its own chunk from the file.
  bool inPlace = false;
};

struct ChunkedRunCounts {
  long long records = 0;  // lines read
  long long daysWritten = 0;
  long long bytesInPlace = -1;  // bytes of a file cut in place that were read; -1: none
  std::vector<std::string> inputsLeftOut;  // the error line of each file left out, keeping going
};

/// The record loop over `first` and the sources `following` hands out after it (as
/// LineReader::setFollowingSources), every chunk from a copy of `start`, whose reading
/// rules apply.
class ChunkedRecordLoop {
 public:
  /// Makes the first read, so that an input that cannot be read fails before any output
  /// is opened, as the single loop's first read fails.
  ChunkedRecordLoop(const DayState& start, ByteSource& first, const std::function<ByteSource*()>& following,
                    const ChunkedRunOptions& options);
  ~ChunkedRecordLoop();
  ChunkedRecordLoop(const ChunkedRecordLoop&) = delete;
  ChunkedRecordLoop& operator=(const ChunkedRecordLoop&) = delete;

  /// Told, on the calling thread, of the counts so far as the chunks are written, with
  /// the bytes of a file cut in place that have been summarized and written (-1 for
  /// other inputs, which are metered where they are read).
  using Progress = std::function<void(long long bytesDone, const ChunkedRunCounts& counts)>;

  /// Runs the loop to `output`. The listener of `how` hears of every day in stream
  /// order, on the calling thread. Throws as runRecordLoop does, leaving in `output`
  /// the lines it leaves.
  ChunkedRunCounts run(LineSink& output, const LoopOutput& how = {}, const Progress& progress = {});

 private:
  ChunkedRunCounts runAsOneLoop(LineSink& output, const LoopOutput& how);

  struct Parts;
  std::unique_ptr<Parts> parts_;
};

/// Several input files side by side: each file is summarized whole by one worker from the
/// start state, its last day left open; the calling thread writes the files in order and
/// ends each open day with the next file's first record when that record belongs to
/// another station (the next file's days are then exactly what it made of them), and
/// otherwise summarizes the next file again, going on from the open day. Several
/// compressed files thus inflate and summarize at once. Failures and the stop record end
/// the run as in the single loop; keeping going, a file that fails is left out as if it
/// had not been named, and the next one goes on from the state the file before left.
class FilesSideBySide {
 public:
  /// Opens input `index` as the stream's reader would; throws as it throws.
  using Opener = std::function<std::unique_ptr<ByteSource>(std::size_t index)>;

  /// Makes the first read of `first` (input 0), so that an unreadable input fails
  /// before any output is opened; without `first`, input 0 is opened as the others.
  FilesSideBySide(const DayState& start, ByteSource* first, std::size_t files, Opener open, int jobs,
                  bool keepGoing = false);
  ~FilesSideBySide();
  FilesSideBySide(const FilesSideBySide&) = delete;
  FilesSideBySide& operator=(const FilesSideBySide&) = delete;

  /// Runs the files to `output`, as ChunkedRecordLoop::run; `progress` is told, on the
  /// calling thread, of the bytes read from the files written so far.
  ChunkedRunCounts run(LineSink& output, const LoopOutput& how = {},
                       const ChunkedRecordLoop::Progress& progress = {});

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

/// Cores this process may run on (its CPU affinity, as nproc counts), else the cores
/// online; at least 1.
int onlineCores();

}  // namespace tervale
