// python/src/engine.cc: the compiled part of the tervale package, tervale._engine. It runs
// the program's own jobs (app/command_run.h, run/job.h) with the interpreter's lock
// released, on a thread of its own, while the calling thread waits and looks for Ctrl-C:
//
//   - read_daily: the job's days go in the record format to a FrameSink (frame_sink.h),
//     which makes the frame's columns of them; no text is made.
//   - summarise: the command line's job writing a daily file, all or nothing.
//
// The options are the command line's, checked as it checks them. A failure of the file
// layer raises EngineError with the program's error line and the failure's own text
// (for the package to find the file, line and columns in); Ctrl-C stops the run where
// SIGINT stops the program (io/interruption.h), and its KeyboardInterrupt is raised once
// the run has stopped.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/command_run.h"
#include "app/day_report.h"
#include "day/day_state.h"
#include "frame_sink.h"
#include "io/interruption.h"
#include "io/message_text.h"
#include "io/run_failure.h"
#include "io/thread_start.h"
#include "output/daily_format.h"
#include "run/day_selection.h"
#include "run/job.h"

#ifndef TERVALE_VERSION
#define TERVALE_VERSION "0.0.0"
#endif

namespace py = pybind11;

namespace tervale {
namespace {

// What the run tells besides its days: the program's warnings (without its prefix and
// line end) and its counts.
struct RunReport {
  std::vector<std::string> warnings;
  RunStats stats;
  long long summaryRecords = 0;            // summary records stepped over
  std::vector<std::string> inputsLeftOut;  // keeping going: the error line of each
};

// Raised for a failure of the file layer, with the program's error line, the failure's
// text as bytes (for the package to find the file, line and columns in) and the warnings
// told before it.
PyObject* engineError = nullptr;

[[noreturn]] void raiseEngineError(const RunFailure& failure, const std::vector<std::string>& warnings) {
  const std::string line = "tervale-daily: error: " + escapeForMessage(failure.what());
  py::tuple args = py::make_tuple(py::str(line), py::bytes(failure.what()), py::cast(warnings));
  PyErr_SetObject(engineError, args.ptr());
  throw py::error_already_set();
}

// Runs `given` with the program's listeners: its warnings (without the program's prefix
// and line end) and its counts go into `report`; then `after`, when given. Throws as
// runJob throws.
void runWithReport(const Job& given, RunReport& report, const std::function<void()>& after) {
  auto day = std::make_unique<DayState>();
  DayWarnings warnings([&report](std::string_view line) {
    constexpr std::string_view kPrefix = "tervale-daily: warning: ";
    if (line.substr(0, kPrefix.size()) == kPrefix) line.remove_prefix(kPrefix.size());
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    report.warnings.emplace_back(line);
  });
  DayListeners listeners;
  listeners.add(warnings);
  listeners.add(report.stats);
  Job job = given;
  job.appendsAfter = [&warnings, &given](StationLastDays lastDays) {
    warnings.appendsAfter(std::move(lastDays), given.output);
  };
  JobProgress::Counts counts;
  try {
    counts = runJob(*day, job, nullptr, &listeners);
  } catch (...) {
    warnings.finish(false);
    throw;
  }
  warnings.finish(true, counts.summaryRecords);
  report.summaryRecords = counts.summaryRecords;
  for (const std::string& failure : counts.inputsLeftOut) {
    report.inputsLeftOut.push_back("tervale-daily: error: " + escapeForMessage(failure));
  }
  if (after) after();
}

// Runs `job` on a thread of its own, the interpreter's lock released. The calling thread
// looks for signals every 50 ms, or every few milliseconds when it has `whileWaiting` to
// call (with the lock held) each time; when a handler raises (Ctrl-C: KeyboardInterrupt), the run is
// stopped as SIGINT stops the program, wherever it is (reading, waiting for input or for
// an output), and that exception is raised once every thread of the run has ended. A
// signal already waiting raises before anything starts. When no thread can be had, the
// job runs on the calling thread, deaf to Ctrl-C but the same.
void runReleased(const Job& job, RunReport& report, const std::function<void()>& after = {},
                 const std::function<void()>& whileWaiting = {}) {
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  std::exception_ptr failure;
  bool done = false;
  bool raised = false;
  std::mutex mutex;
  std::condition_variable ended;
  {
    HostedRun hosted;  // ends after the run's threads have: the stop is forgotten then
    py::gil_scoped_release released;
    const auto run = [&] {
      try {
        runWithReport(job, report, after);
      } catch (...) {
        failure = std::current_exception();
      }
    };
    Thread engine;
    if (!startThread(engine, [&] {
          run();
          std::lock_guard<std::mutex> lock(mutex);
          done = true;
          ended.notify_all();
        })) {
      run();
      done = true;
    }
    const auto interval = std::chrono::milliseconds(whileWaiting ? 4 : 50);
    std::unique_lock<std::mutex> lock(mutex);
    while (!ended.wait_for(lock, interval, [&] { return done; })) {
      if (raised) continue;
      lock.unlock();
      {
        py::gil_scoped_acquire held;
        if (PyErr_CheckSignals() != 0) {
          raised = true;  // the exception stays set for this thread until raised below
          HostedRun::interrupt(SIGINT);
        } else if (whileWaiting) {
          whileWaiting();
        }
      }
      lock.lock();
    }
    lock.unlock();
    if (engine.joinable()) engine.join();
  }
  if (raised) throw py::error_already_set();
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const RunFailure& e) {
    raiseEngineError(e, report.warnings);
  } catch (const Interrupted&) {
    PyErr_SetNone(PyExc_KeyboardInterrupt);  // stopped for a run of another thread
    throw py::error_already_set();
  }
}

// What the Python calls ask of a run, as the command line's options would.
struct Reading {
  bool strict = false;
  int jobs = 0;
  std::size_t chunkSize = 0;
  bool keepGoing = false;
  std::optional<std::vector<std::string>> stations;  // USAF-WBAN; none: every station
  std::optional<std::string> start, end;             // ISO dates, both included
};

// The command line of a job over `paths` as `reading` asks. Throws ValueError for what
// the command line would refuse as a usage error.
CommandLine commandLine(const std::vector<std::string>& paths, const Reading& reading) {
  if (reading.jobs < 0 || reading.jobs > 1024) throw py::value_error("jobs must be from 1 to 1024");
  CommandLine line;
  line.inputs = paths;
  line.strict = reading.strict;
  line.jobs = reading.jobs;
  line.chunkSize = reading.chunkSize;
  line.keepGoing = reading.keepGoing;
  if (reading.stations) {
    line.selection.restrictToStationsAdded();
    for (const std::string& name : *reading.stations) {
      const std::optional<StationIdentity> id = parseStationIdentity(name);
      if (!id) throw py::value_error("a station is named as USAF-WBAN (725300-94846), not '" + name + "'");
      line.selection.addStation(*id);
    }
  }
  for (const auto& [date, first] : {std::pair{&reading.start, true}, std::pair{&reading.end, false}}) {
    if (!*date) continue;
    const std::optional<int32_t> number = parseIsoDate(**date);
    if (!number) throw py::value_error(std::string(first ? "start" : "end") + " is no date as YYYY-MM-DD: '" + **date + "'");
    if (first) {
      line.selection.setFrom(*number);
    } else {
      line.selection.setTo(*number);
    }
  }
  if (!line.selection.datesInOrder()) throw py::value_error("start is after end");
  return line;
}

py::dict reportOf(const RunReport& report) {
  py::dict told;
  told["warnings"] = report.warnings;
  told["records"] = report.stats.records();
  told["days_written"] = report.stats.daysWritten();
  told["days_not_written"] = report.stats.daysNotWritten();
  told["stations"] = report.stats.stations();
  told["summary_records"] = report.summaryRecords;
  told["inputs_left_out"] = report.inputsLeftOut;
  return told;
}

// The job of `line`, with the failures of the file layer that come before a run (an
// input missing, a station list unreadable) raised as in a run.
Job checkedJob(const CommandLine& line) {
  try {
    checkCommandLineInputs(line.inputs, line.keepGoing);
    return commandLineJob(line);
  } catch (const RunFailure& e) {
    raiseEngineError(e, {});
  }
}

py::tuple readDaily(const std::vector<std::string>& paths, const Reading& reading) {
  Job job = checkedJob(commandLine(paths, reading));
  job.format = DailyFormat::record;
  job.header = HeaderRule::none;
  FrameSink frame;
  job.sink = &frame;
  RunReport report;
  runReleased(job, report, [&frame] { frame.finish(); }, [&frame] { frame.makeText(); });
  return py::make_tuple(frame.release(), reportOf(report));
}

py::dict summarise(const std::vector<std::string>& paths, const std::string& output,
                   const std::optional<std::string>& format, bool append, bool header, const Reading& reading) {
  CommandLine line = commandLine(paths, reading);
  if (format) {
    line.formatGiven = true;
    if (*format == "csv") {
      line.format = DailyFormat::csv;
    } else if (*format != "fixed") {
      throw py::value_error("format must be 'fixed' or 'csv', not '" + *format + "'");
    }
  }
  line.output = output;
  line.append = append;
  line.noHeader = !header;
  const Job job = checkedJob(line);
  RunReport report;
  if (formatAgainstOutputName(line)) {
    report.warnings.push_back(escapeForMessage(output) + ": format='fixed' writes fixed-column lines into a file named as CSV");
  }
  runReleased(job, report);
  return reportOf(report);
}

Reading readingOf(bool strict, int jobs, std::size_t chunkSize, bool keepGoing,
                  std::optional<std::vector<std::string>> stations, std::optional<std::string> start,
                  std::optional<std::string> end) {
  return Reading{strict, jobs, chunkSize, keepGoing, std::move(stations), std::move(start), std::move(end)};
}

}  // namespace
}  // namespace tervale

PYBIND11_MODULE(_engine, module) {
  module.doc() = "The daily summary engine of tervale-daily (use the tervale package).";
  module.attr("version") = TERVALE_VERSION;
  tervale::engineError = PyErr_NewException("tervale._engine.EngineError", PyExc_RuntimeError, nullptr);
  module.attr("EngineError") = py::handle(tervale::engineError);
  module.def(
      "read_daily",
      [](const std::vector<std::string>& paths, bool strict, int jobs, std::size_t chunkSize, bool keepGoing,
         std::optional<std::vector<std::string>> stations, std::optional<std::string> start,
         std::optional<std::string> end) {
        return tervale::readDaily(paths, tervale::readingOf(strict, jobs, chunkSize, keepGoing, std::move(stations),
                                                            std::move(start), std::move(end)));
      },
      py::arg("paths"), py::kw_only(), py::arg("strict"), py::arg("jobs"), py::arg("chunk_size"),
      py::arg("keep_going"), py::arg("stations"), py::arg("start"), py::arg("end"),
      "Summarises the hourly files `paths` into the columns of the daily frame.");
  module.def(
      "summarise",
      [](const std::vector<std::string>& paths, const std::string& output, std::optional<std::string> format,
         bool append, bool header, bool strict, int jobs, std::size_t chunkSize, bool keepGoing,
         std::optional<std::vector<std::string>> stations, std::optional<std::string> start,
         std::optional<std::string> end) {
        return tervale::summarise(paths, output, format, append, header,
                                  tervale::readingOf(strict, jobs, chunkSize, keepGoing, std::move(stations),
                                                     std::move(start), std::move(end)));
      },
      py::arg("paths"), py::arg("output"), py::kw_only(), py::arg("format"), py::arg("append"), py::arg("header"),
      py::arg("strict"), py::arg("jobs"), py::arg("chunk_size"), py::arg("keep_going"), py::arg("stations"),
      py::arg("start"), py::arg("end"),
      "Summarises the hourly files `paths` into the daily file `output`, all or nothing.");
}
