// run/chunk_worker.h: what a worker of the threaded run does with a chunk: the record
// loop over its lines from the start state of the run, as though a station began with
// it, keeping the daily lines, the facts of the days, and at every end of a day where
// the lines are and what the day carries over, so that the writer can take the rest
// from there once it knows the true state (run/ordered_writer.h).
#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "day/day_state.h"
#include "day/record_fault.h"
#include "io/line_sink.h"
#include "run/ahead_budget.h"
#include "run/carry_over.h"
#include "run/chunk.h"
#include "run/page_allocator.h"
#include "run/record_loop.h"

namespace tervale {

/// An end of a day in a chunk's run: the record line that ended it (numbered in the
/// chunk), and what the run had handed on and carried over by then. The run's first
/// record counts as one: a station begins there with what a run begins with.
struct DayEnd {
  long long line = 0;
  std::size_t lineBytes = 0;  // bytes of daily lines written
  std::size_t days = 0;       // facts of days kept
  long long daysWritten = 0;
  DayCarryOver carried;
};

/// Where the reader of a chunk told its output that the lines from there may be built
/// from bytes whose check is still to come (`checked` false), or that the lines so far
/// are checked: at byte `offset` of the lines and after `days` facts of days, once
/// `line` lines of the chunk were read.
struct CheckMark {
  std::size_t offset = 0;
  long long line = 0;
  bool checked = false;
  std::size_t days = 0;
};

/// The facts of a day a chunk's run ended, as the run keeps them until the writer tells
/// them: the name and place of the file are those of the chunk, and are not kept.
struct KeptDay : SummarizedDay {
  long long line = 0;  // of the day's first record, numbered in the chunk
  bool written = false;
  bool selected = true;

  KeptDay() = default;
  explicit KeptDay(const DayFacts& facts)
      : SummarizedDay(facts), line(facts.line), written(facts.written), selected(facts.selected) {}
  /// The facts again, of a day of file `fileIndex` named `file`, its line `base` further on.
  DayFacts facts(std::size_t fileIndex, std::string_view file, long long base) const {
    DayFacts facts;
    static_cast<SummarizedDay&>(facts) = *this;
    facts.file = file;
    facts.fileIndex = fileIndex;
    facts.line = line + base;
    facts.written = written;
    facts.selected = selected;
    return facts;
  }
};

/// What a run keeps until the writer takes it, in pages of its own past a few hundred KiB.
using KeptBytes = std::basic_string<char, std::char_traits<char>, PageAllocator<char>>;
template <class T>
using Kept = std::vector<T, PageAllocator<T>>;

/// What the record loop made of a chunk from the start state.
struct ChunkRun {
  KeptBytes lines;               // the daily lines of the days ended in the chunk
  std::vector<CheckMark> marks;  // in order, among the lines
  Kept<DayEnd> dayEnds;          // in order
  Kept<KeptDay> days;            // when the run has a listener
  long long daysWritten = 0;
  long long linesRead = 0;       // lines read from the chunk
  long long summaryRecords = 0;  // summary records stepped over
  std::unique_ptr<DayState> state;  // after the chunk's last line, its last day open
  OpenDay open;                     // that day; its line numbered in the chunk
  bool stopped = false;             // the stop record came
  std::optional<RecordFault> fault;  // a bad record, at line faultLine of the chunk
  long long faultLine = 0;
  std::exception_ptr failure;  // the chunk's bytes could not be read to their end
  // A whole file: its first bytes, for the writer to read again (all of them when
  // `headIsWhole`), the damage its compressed data showed when a record was bad, and its
  // bytes as stored that were read.
  KeptBytes head;
  std::vector<CheckAt> headChecks;  // what the reads of the head said of their check
  bool headIsWhole = false;
  std::exception_ptr damage;
  bool intact = false;  // ... or that it is sound, where reading stopped short of its end
  long long storedBytes = 0;
  int lastMember = 0;  // the compressed member of the bytes read last (0: none)
  // Of a whole file run ahead of the writer: what the run holds, taken from the budget
  // of such runs until the run is let go of.
  AheadShare share;
  // What the output made of `lines` on the worker's thread (io/line_sink.h), or none.
  std::shared_ptr<const PreparedLines> prepared;
};

/// The bytes of a whole file kept for the writer.
inline constexpr std::size_t kWholeFileHead = std::size_t{256} << 10;

/// Runs the record loop over `chunk` from `start`, by its reading rules. A whole file
/// takes what its run holds from `ahead` (unless null), and waits while that is spent.
ChunkRun runChunk(const DayState& start, const Chunk& chunk, const LoopOutput& how, AheadBudget* ahead = nullptr);

/// Reads at most this much of a chunk at a time.
inline constexpr std::size_t kChunkReadSize = std::size_t{1} << 16;

}  // namespace tervale
