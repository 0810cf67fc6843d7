#include "run/threaded_run.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "io/thread_start.h"
#include "run/chunk_worker.h"
#include "run/hand_over.h"
#include "run/ordered_writer.h"
#include "run/thread_annotations.h"

namespace tervale {

namespace {

// Blocks or unblocks SIGINT, SIGTERM and SIGHUP in the calling thread; returns the mask
// before.
sigset_t blockStoppingSignals(bool block) {
  sigset_t stopping;
  sigemptyset(&stopping);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopping, signal);
  sigset_t before;
  pthread_sigmask(block ? SIG_BLOCK : SIG_UNBLOCK, &stopping, &before);
  return before;
}

// A worker's run that failed for want of memory, not for a failure of the chunk's own:
// the writer runs the chunk again itself.
bool wantedMemory(const Chunk& chunk, const ChunkRun& run) {
  if (!run.failure || run.failure == chunk.failure) return false;
  try {
    std::rethrow_exception(run.failure);
  } catch (const NoDescriptorLeft&) {
    return false;
  } catch (const std::bad_alloc&) {
    return true;
  } catch (const MachineLimit&) {
    return true;  // a decompression that could not start
  } catch (...) {
    return false;
  }
}

// A chunk its worker did not run: memory had run short.
bool leftToWriter(const ChunkRun& run) { return !run.state && !run.failure; }

// The workers running a chunk. Once memory has run short they run no more, and the
// writer, which then runs each chunk itself, waits for those still running.
class WorkersRunning {
 public:
  /// A worker is to run a chunk: false once memory has run short.
  bool begin(const ChunkReader& reader) EXCLUDES(mutex_) {
    {
      MutexLock lock(mutex_);
      ++running_;
    }
    if (!reader.memoryRanShort()) return true;
    end();
    return false;
  }
  void end() EXCLUDES(mutex_) {
    {
      MutexLock lock(mutex_);
      --running_;
    }
    ended_.notify_all();
  }
  void waitUntilNone() EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    while (running_ > 0) lock.wait(ended_);
  }

 private:
  Mutex mutex_;
  std::condition_variable ended_;
  int running_ GUARDED_BY(mutex_) = 0;
};

std::size_t filesAheadFor(const ThreadedRunOptions& options) {
  if (options.filesAhead >= 0) return static_cast<std::size_t>(options.filesAhead);
  // A file ahead inflates on a core of its own, and holds a few MiB until it is reached.
  constexpr int kMostFilesAhead = 8;
  return static_cast<std::size_t>(std::clamp(options.jobs - 1, 0, kMostFilesAhead));
}

}  // namespace

ThreadedRun::ThreadedRun(const DayState& start, StreamInputs& inputs, const ThreadedRunOptions& options)
    : start_(start),
      options_(options),
      reader_(inputs, options.sizes, start.readingRules, filesAheadFor(options), options.keepGoing) {
  options_.jobs = std::max(options_.jobs, 1);
  if (!options_.keepGoing) reader_.prime();
}

ThreadedRun::~ThreadedRun() = default;

ThreadedRunCounts ThreadedRun::run(LineSink& output, const LoopOutput& how, const Progress& progress) {
  // Stopping signals go to the reading threads only, which wait for input: so a read
  // sees one before it takes an end of input that came with it, as the single loop
  // does. The calling thread takes them again when the run ends.
  struct SignalsBack {
    sigset_t before = blockStoppingSignals(true);
    ~SignalsBack() { pthread_sigmask(SIG_SETMASK, &before, nullptr); }
  } signalsBack;

  // What whole files run ahead of the writer hold: it outlives every run that took from it.
  AheadBudget ahead(options_.aheadBytes, static_cast<std::size_t>(options_.jobs));
  const std::size_t inFlight = static_cast<std::size_t>(options_.jobs) + 3;
  TicketQueue inOrder(inFlight);
  TicketQueue work(inFlight);
  // Chunks written are let go of on a thread of their own: giving back a file's buffers
  // and closing it stays off the writer's path.
  struct Written {
    std::shared_ptr<Ticket> ticket;
    std::optional<ChunkRun> run;
  };
  HandOver<Written> written(2);
  // Once let go of, a chunk the reader handed on has given its memory back, which a
  // thread waiting for memory may take.
  ChunkReader& reader = reader_;
  Thread disposer;
  if (!startThread(disposer, [&written, &reader] {
        while (std::optional<Written> chunk = written.take()) {
          const bool counted = chunk->ticket->counted;
          chunk.reset();
          if (counted) reader.letGo();
        }
      })) {
    written.cancel();  // let go of on the writer's thread
  }
  struct Disposed {
    HandOver<Written>& written;
    Thread& disposer;
    ~Disposed() {
      written.close();
      if (disposer.joinable()) disposer.join();
    }
  } disposed{written, disposer};
  const DayState& start = start_;
  // Keeping going, the writer holds the lines of a file before they reach the output,
  // which then has nothing prepared to take them with.
  LineSink* preparing = options_.keepGoing ? nullptr : &output;
  WorkersRunning running;
  std::vector<Thread> workers;
  for (int i = 0; i < options_.jobs; ++i) {
    Thread worker;
    // Once memory has run short, the workers leave the chunks to the writer, which then
    // runs them one at a time as one job does: the memory of one run at a time is what
    // the single loop needs.
    const bool started = startThread(worker, [&work, &start, &how, &reader, &running, preparing, &ahead] {
      while (std::optional<std::shared_ptr<Ticket>> ticket = work.take()) {
        ChunkRun run;
        if (running.begin(reader)) {
          try {
            run = runChunk(start, (*ticket)->chunk, how, &ahead);
          } catch (...) {
            run.failure = std::current_exception();  // memory ran out before the chunk was read
          }
          if (wantedMemory((*ticket)->chunk, run)) {
            // What the run had is let go of at once, and a whole file closed: the writer
            // runs it again from its start.
            reader.noteMemoryShort();
            ChunkRun failed;
            failed.failure = run.failure;
            run = std::move(failed);
            if ((*ticket)->chunk.wholeFile) (*ticket)->chunk.file->readAgainFromStart();
          }
          running.end();
        }
        if (preparing != nullptr && !run.lines.empty()) {
          try {
            run.prepared = preparing->prepare(run.lines);
          } catch (const std::bad_alloc&) {
            // The lines are written as they are.
          }
        }
        (*ticket)->result.give(std::move(run));
      }
    });
    if (!started) break;  // the run goes on with the workers it has, or with none
    workers.push_back(std::move(worker));
  }
  // The reader thread, its work done, stays until the run ends: the stopping signals are
  // let through on the reading threads alone (whose waits for bytes they end), so there
  // must still be one for them to come to. It waits on a hand-over that nothing is given
  // to, until the end cancels it.
  HandOver<bool> runEnds(1);
  Thread readerThread;
  // Without a reader thread, the calling thread reads, and runs every chunk itself.
  const bool threaded = startThread(readerThread, [&] {
    blockStoppingSignals(false);
    reader_.run(workers.empty() ? nullptr : &work, inOrder);
    runEnds.take();
  });
  // The calling thread reads then: the stopping signals come to it.
  if (!threaded) pthread_sigmask(SIG_SETMASK, &signalsBack.before, nullptr);
  bool reading = true;
  auto stopReading = [&] {
    if (!reading) return;
    reading = false;
    ahead.end();
    reader_.stop();
    inOrder.cancel();
    work.cancel();
    runEnds.cancel();
    if (readerThread.joinable()) readerThread.join();
    reader_.close();
  };
  struct Ending {
    std::function<void()> stop;
    std::vector<Thread>& workers;
    TicketQueue& work;
    ~Ending() {
      stop();
      work.cancel();
      for (Thread& worker : workers) worker.join();
    }
  } ending{stopReading, workers, work};

  OrderedWriter writer(start, output, how, stopReading, options_.keepGoing);
  ThreadedRunCounts counts;
  bool stopped = false;
  for (;;) {
    std::shared_ptr<Ticket> ticket;
    if (threaded) {
      std::optional<std::shared_ptr<Ticket>> taken = inOrder.take();
      if (!taken) break;
      ticket = std::move(*taken);
    } else {
      std::optional<Chunk> chunk = reader_.next();
      if (!chunk) break;
      ticket = std::make_shared<Ticket>();
      ticket->chunk = std::move(*chunk);
    }
    std::optional<ChunkRun> run;
    // The file waited for runs on whatever the files ahead of it hold.
    ahead.reach(ticket->chunk.file->index);
    if (threaded && !workers.empty()) run = ticket->result.take();
    if (run && (wantedMemory(ticket->chunk, *run) || leftToWriter(*run))) {
      // The chunks before it are written by now, and most of their memory is back; the
      // workers' is once they are done with the chunks they are running.
      if (ticket->chunk.wholeFile) ticket->chunk.file->readAgainFromStart();
      run.reset();
      // Whole files waiting for room ahead stop there, and are left to the writer too.
      ahead.end();
      running.waitUntilNone();
      giveSpareBuffersBack();
    }
    if (!run) run = runChunk(start, ticket->chunk, how);
    const bool goesOn = writer.write(ticket->chunk, *run);
    counts.records = writer.linesRead();
    counts.daysHeld = writer.daysHeld();
    counts.daysWritten = writer.daysWritten() - counts.daysHeld;
    counts.storedBytes = writer.storedBytes();
    if (progress) progress(counts);
    const bool counted = ticket->counted;
    if (!written.give(Written{std::move(ticket), std::move(run)}) && counted) reader_.letGo();
    if (!goesOn) {
      stopped = true;
      break;
    }
  }
  if (!stopped) writer.finish();
  output.flush();
  counts.daysWritten = writer.daysWritten();
  counts.inputsLeftOut = writer.inputsLeftOut();
  return counts;
}

int onlineCores() {
  // The cores this process may run on, as nproc counts them: taskset, a batch scheduler
  // or a container may allow fewer than the machine has online.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  long cores = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
  if (cores < 1) cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  return cores < 1 ? 1 : static_cast<int>(std::min(cores, 1024L));
}

}  // namespace tervale
