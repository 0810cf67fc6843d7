// run/threaded_run.h: the record loop on every core, whatever the shape of the input.
// The reader cuts every file of the stream into chunks, at ends of station-days
// (run/chunk_reader.h, run/file_chunker.h); each worker runs the record loop over one
// chunk from the start state of the run (run/chunk_worker.h) and shows the output the
// chunk's lines (LineSink::prepare); the calling thread, the writer, joins the chunks in
// stream order into exactly what the single loop writes (run/ordered_writer.h). A bounded number of chunks is in flight, so memory stays
// bounded whatever the number and the size of the files.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "day/day_state.h"
#include "io/line_sink.h"
#include "run/chunk_reader.h"
#include "run/file_chunker.h"
#include "run/record_loop.h"

namespace tervale {

struct ThreadedRunOptions {
  int jobs = 2;  // worker threads
  ChunkSizes sizes;
  // Regular files opened ahead of the one being handed out; -1: as many as the workers
  // can keep busy.
  int filesAhead = -1;
  // A file that fails is left out whole, and the run goes on (run/ordered_writer.h);
  // the first input is then opened only once the output is.
  bool keepGoing = false;
  // Bytes that whole files run ahead of the writer may hold between them (their daily
  // lines and the facts of their days: run/ahead_budget.h).
  std::size_t aheadBytes = std::size_t{32} << 20;
};

struct ThreadedRunCounts {
  long long records = 0;      // lines read
  long long daysWritten = 0;
  // Keeping going, while the run goes on: days of the file being written, held until it
  // has been read to its end (not among daysWritten yet).
  long long daysHeld = 0;
  long long storedBytes = 0;  // bytes of the input files as stored, read up to the last chunk written
  std::vector<std::string> inputsLeftOut;  // keeping going: the error line of each file left out
};

class ThreadedRun {
 public:
  /// Opens the first input and makes its first read, so that an input that cannot be
  /// read fails before any output is opened, as the single loop's first read fails
  /// (unless keeping going, when a file that fails is left out instead).
  ThreadedRun(const DayState& start, StreamInputs& inputs, const ThreadedRunOptions& options);
  ~ThreadedRun();
  ThreadedRun(const ThreadedRun&) = delete;
  ThreadedRun& operator=(const ThreadedRun&) = delete;

  /// Told on the calling thread, after every chunk written.
  using Progress = std::function<void(const ThreadedRunCounts& counts)>;

  /// Runs the loop to `output`; the listener of `how` hears of every day in stream
  /// order, on the calling thread. Throws as runRecordLoop does, leaving in `output`
  /// the lines it leaves. Where threads cannot be had, it runs on fewer, down to the
  /// calling thread alone, with the same result.
  ThreadedRunCounts run(LineSink& output, const LoopOutput& how = {}, const Progress& progress = {});

 private:
  const DayState& start_;
  ThreadedRunOptions options_;
  ChunkReader reader_;
};

/// Cores this process may run on (its CPU affinity, as nproc counts), else the cores
/// online; at least 1.
int onlineCores();

}  // namespace tervale
