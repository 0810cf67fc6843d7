// A run inside a program that keeps its own signal handlers (the Python package) is
// stopped by HostedRun::interrupt() where a stopping signal would stop the program, also
// while it waits for input that does not come; the stop lasts until the last run going
// on has ended, and the run after goes normally.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "io/interruption.h"
#include "run/job.h"
#include "support/day_fixture.h"
#include "support/scratch_run.h"

namespace tervale::testing {
namespace {

TEST(HostedRun, StopLastsUntilTheLastRunEnds) {
  HostedRun::interrupt(SIGINT);  // no run going on: nothing to stop
  EXPECT_EQ(0, interruptingSignal());
  {
    HostedRun first;
    {
      HostedRun second;
      EXPECT_NO_THROW(throwIfInterrupted());
      HostedRun::interrupt(SIGTERM);
      HostedRun::interrupt(SIGINT);  // the first stop is the one told
      EXPECT_THROW(throwIfInterrupted(), Interrupted);
    }
    EXPECT_EQ(SIGTERM, interruptingSignal());  // `first` is still going on
  }
  EXPECT_EQ(0, interruptingSignal());
  HostedRun next;
  EXPECT_NO_THROW(throwIfInterrupted());
}

class HostedJob : public ScratchRun {};

// The input is a FIFO whose writer holds it open and sends nothing: the job waits for
// bytes until it is stopped. Should it not stop, the writer goes after a few seconds,
// the job meets the end of its input and the test fails instead of hanging.
TEST_F(HostedJob, StopsAJobWaitingForInput) {
  for (const int jobs : {1, 2}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    const std::string fifo = path("input-" + std::to_string(jobs)).string();
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    const int writer = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    Job job;
    job.inputs = {fifo};
    job.commandLineInputs = true;
    job.readingRules.archive = true;
    job.jobs = jobs;
    StringSink sink;
    job.sink = &sink;

    std::mutex mutex;
    std::condition_variable ended;
    bool over = false;
    bool writerGone = false;
    const auto began = std::chrono::steady_clock::now();
    {
      HostedRun hosted;
      std::thread stopper([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (ended.wait_for(lock, std::chrono::milliseconds(100), [&] { return over; })) return;
        HostedRun::interrupt(SIGINT);
        if (ended.wait_for(lock, std::chrono::seconds(5), [&] { return over; })) return;
        ::close(writer);
        writerGone = true;
      });
      EXPECT_THROW(runJob(*freshDay(), job), Interrupted);
      {
        std::lock_guard<std::mutex> lock(mutex);
        over = true;
      }
      ended.notify_all();
      stopper.join();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));
    EXPECT_EQ(0, interruptingSignal());
    if (!writerGone) ::close(writer);
  }
}

}  // namespace
}  // namespace tervale::testing
