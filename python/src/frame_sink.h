// python/src/frame_sink.h: the daily frame's columns, built from the daily records a job
// writes in its record format (output/daily_record.h), in stream order, without text:
// each value becomes the double nearest to the decimal that the CSV row writes, so that
// the frame equals the CSV read back; a date that is no calendar date within the range
// of datetime64[ns] becomes NaT, as pandas reads it.
//
// The records are turned into columns off the thread that writes the job's days: the
// threaded run's workers turn each chunk's records into rows of columns of their own (prepare, io/line_sink.h),
// and a thread of the sink's own turns those the writing thread hands on as bytes (the
// few days the threaded run's writer runs again, every day of one record loop). That
// thread copies the rows, in stream order, to the end of the frame's columns, which are
// pages of their own that grow in place and are handed to numpy as they stand. So the
// thread writing the job's days, which keeps the record loops fed, only hands rows on.
// The station and WBAN text is one str object per run of a station's rows, made on the
// interpreter's thread while the job runs (makeText), each cell a reference to it.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <memory>
#include <string_view>

#include "io/line_sink.h"
#include "output/daily_record.h"

namespace tervale {

class FrameSink final : public LineSink {
 public:
  /// A write after a stopping signal (io/interruption.h) throws Interrupted: the run
  /// stops at a whole day. Made and destroyed with the interpreter's lock held.
  FrameSink();
  ~FrameSink() override;
  FrameSink(const FrameSink&) = delete;
  FrameSink& operator=(const FrameSink&) = delete;

  /// Takes daily records as bytes, cut anywhere: a record cut in two waits for its
  /// second part.
  void write(std::string_view bytes) override;
  /// The rows of the whole records in `lines` (on a worker's thread; several at once).
  std::shared_ptr<const PreparedLines> prepare(std::string_view lines) override;
  /// Takes the records of `lines` from the rows `prepared` holds: a record cut in two is
  /// taken with its second part.
  void writePrepared(std::string_view lines, const std::shared_ptr<const PreparedLines>& prepared,
                     std::size_t offset) override;
  void flush() override {}

  /// Waits until every record written is in the columns. Rethrows a failure of the
  /// thread that fills them (no memory for a column).
  void finish();

  /// While the job runs, with the interpreter's lock: makes the str objects of the
  /// stations and WBAN numbers of the rows in the columns so far, so that release() has
  /// fewer to make. Never throws: what it cannot make, release() makes.
  void makeText();

  /// The frame's columns as numpy arrays, by name, in the order of the CSV columns:
  /// station and wban as str objects, date as datetime64[ns], positions and values as
  /// float64 (NaN missing), counts as int32, the flags as the int8 codes of their
  /// categories (the precipitation letters A-I from 0, -1 for none), the indicators as
  /// bool. After finish(); needs the interpreter's lock.
  pybind11::dict release();

 private:
  struct Parts;
  char partial_[sizeof(DailyRecord)] = {};
  std::size_t held_ = 0;
  std::unique_ptr<Parts> parts_;
};

}  // namespace tervale
