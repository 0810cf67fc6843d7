#include "run/threaded_run.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

#include "io/thread_start.h"
#include "run/chunk_worker.h"
#include "run/hand_over.h"
#include "run/ordered_writer.h"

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
  std::thread disposer;
  if (!startThread(disposer, [&written] {
        while (written.take()) {
        }
      })) {
    written.cancel();  // let go of on the writer's thread
  }
  struct Disposed {
    HandOver<Written>& written;
    std::thread& disposer;
    ~Disposed() {
      written.close();
      if (disposer.joinable()) disposer.join();
    }
  } disposed{written, disposer};
  const DayState& start = start_;
  std::vector<std::thread> workers;
  for (int i = 0; i < options_.jobs; ++i) {
    std::thread worker;
    const bool started = startThread(worker, [&work, &start, &how, &ahead] {
      while (std::optional<std::shared_ptr<Ticket>> ticket = work.take()) {
        ChunkRun run;
        try {
          run = runChunk(start, (*ticket)->chunk, how, &ahead);
        } catch (...) {
          run.failure = std::current_exception();  // memory ran out before the chunk was read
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
  std::thread readerThread;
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
    std::vector<std::thread>& workers;
    TicketQueue& work;
    ~Ending() {
      stop();
      work.cancel();
      for (std::thread& worker : workers) worker.join();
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
    if (!run) run = runChunk(start, ticket->chunk, how);
    const bool goesOn = writer.write(ticket->chunk, *run);
    counts.records = writer.linesRead();
    counts.daysWritten = writer.daysWritten();
    counts.storedBytes = writer.storedBytes();
    if (progress) progress(counts);
    written.give(Written{std::move(ticket), std::move(run)});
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
