#include "frame_sink.h"

#include <pybind11/numpy.h>
#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "io/interruption.h"
#include "io/thread_start.h"
#include "output/fixed_decimal.h"

namespace py = pybind11;

namespace tervale {

namespace {


// A column of T that grows in place: its own pages, mapped for it and remapped larger
// when full, so that a column of any length is never copied and holds only the pages
// it has reached. Handed to numpy as it stands; the array then unmaps the pages.
template <typename T>
class Column {
 public:
  Column() = default;
  Column(const Column&) = delete;
  Column& operator=(const Column&) = delete;
  ~Column() {
    if (data_ != nullptr) ::munmap(data_, capacity_ * sizeof(T));
  }

  // Room for `n` more elements at the end, which the caller fills.
  T* extend(std::size_t n) {
    while (capacity_ - size_ < n) grow();
    if ((size_ + n) * sizeof(T) > populated_) populate((size_ + n) * sizeof(T));
    T* at = data_ + size_;
    size_ += n;
    return at;
  }
  std::size_t size() const { return size_; }
  const T* data() const { return data_; }

  // The column as a numpy array of `size()` elements that owns the pages from here on.
  py::array release() {
    if (data_ == nullptr) grow();  // an empty column still has a buffer of its own
    struct Pages {
      void* data;
      std::size_t bytes;
    };
    auto* pages = new Pages{data_, capacity_ * sizeof(T)};
    py::capsule owner(pages, [](void* p) {
      auto* owned = static_cast<Pages*>(p);
      ::munmap(owned->data, owned->bytes);
      delete owned;
    });
    py::array array(py::dtype::of<T>(), {static_cast<py::ssize_t>(size_)}, {static_cast<py::ssize_t>(sizeof(T))},
                    data_, owner);
    data_ = nullptr;
    size_ = capacity_ = populated_ = 0;
    return array;
  }

 private:
  void grow() {
    constexpr std::size_t kFirstBytes = std::size_t{1} << 12;  // a page: a short frame holds little
    const std::size_t oldBytes = capacity_ * sizeof(T);
    const std::size_t newBytes = oldBytes == 0 ? kFirstBytes : 2 * oldBytes;
    void* pages = data_ == nullptr
                      ? ::mmap(nullptr, newBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                      : ::mremap(data_, oldBytes, newBytes, MREMAP_MAYMOVE);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<T*>(pages);
    capacity_ = newBytes / sizeof(T);
  }

  // Makes the pages up to at least `bytes` (and a window beyond) present in one call,
  // which costs far less than a fault for each page when the column fills them. Where
  // the kernel cannot, the pages fault in as they are reached.
  void populate(std::size_t bytes) {
    constexpr std::size_t kWindow = std::size_t{1} << 18;
    const std::size_t end = std::min(capacity_ * sizeof(T), (bytes + kWindow - 1) / kWindow * kWindow);
#ifdef MADV_POPULATE_WRITE
    if (::madvise(reinterpret_cast<char*>(data_) + populated_, end - populated_, MADV_POPULATE_WRITE) != 0) {
      // Left to fault in.
    }
#endif
    populated_ = end;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t populated_ = 0;  // bytes from the start that have been made present
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int64_t kNotATime = std::numeric_limits<int64_t>::min();  // numpy's NaT
constexpr int64_t kNanosecondsPerDay = 86400LL * 1000000000LL;
// The days that datetime64[ns] holds at midnight: 1677-09-22 to 2262-04-11.
constexpr int64_t kFirstDay = -106751;
constexpr int64_t kLastDay = 106751;

bool isLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days from 1970-01-01 to the proleptic Gregorian date, with the month and day checked.
bool civilDays(int64_t year, int64_t month, int64_t day, int64_t& days) {
  static constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  if (day > kMonthDays[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0)) return false;
  // Counted in eras of 400 years from March, so that the leap day ends the year.
  const int64_t y = month <= 2 ? year - 1 : year;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yearOfEra = y - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  days = era * 146097 + dayOfEra - 719468;
  return true;
}

// The date of a daily record as datetime64[ns]; NaT for what is no calendar date in
// that range, as pandas reads such a date of the CSV.
int64_t dateNanoseconds(const DailyRecord& r) {
  int64_t days = 0;
  if (!civilDays(r.year, r.month, r.day, days) || days < kFirstDay || days > kLastDay) return kNotATime;
  return days * kNanosecondsPerDay;
}

// A position field: thousandths of a degree as the decimal the CSV writes, or NaN.
double thousandths(int32_t value, int32_t absent) {
  return value == absent ? kNaN : static_cast<double>(value) / 1000.0;
}

// Codes of the precipitation letters A-I in their categorical column; -1 for none.
int8_t precipCode(char letter) { return letter >= 'A' && letter <= 'I' ? static_cast<int8_t>(letter - 'A') : -1; }

// Hands blocks of daily records from the thread that writes a job's days to threads of
// their own that put them into the columns, each thread a group of the columns, so
// that the writing thread, which keeps the record loops fed, only copies them. A few
// blocks wait at most, so memory stays bounded; with no thread to be had, each block is
// filled where it is handed over.
class ColumnFilling {
 public:
  static constexpr int kGroups = 3;
  using Fill = std::function<void(int group, const DailyRecord* records, std::size_t n)>;

  explicit ColumnFilling(Fill fill) : fill_(std::move(fill)) {
    for (int group = 0; group < kGroups; ++group) {
      if (!startThread(threads_[group], [this, group] { serve(group); })) {
        stop();  // filled where handed over
        break;
      }
    }
  }
  ~ColumnFilling() { stop(); }
  ColumnFilling(const ColumnFilling&) = delete;
  ColumnFilling& operator=(const ColumnFilling&) = delete;

  // Copies the `n` records at `bytes` (not aligned). Rethrows a failure of a filler.
  void add(const char* bytes, std::size_t n) {
    while (n > 0) {
      const std::size_t room = std::min(n, kBlockRecords - current_.size);
      std::memcpy(current_.bytes.get() + current_.size * sizeof(DailyRecord), bytes, room * sizeof(DailyRecord));
      current_.size += room;
      bytes += room * sizeof(DailyRecord);
      n -= room;
      if (current_.size == kBlockRecords) handOver();
    }
  }

  // Hands over what is left and waits until every record is in the columns. Rethrows a
  // failure of a filler.
  void finish() {
    if (current_.size > 0) handOver();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return failure_ || blocks_.empty(); });
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  static constexpr std::size_t kBlockRecords = 4096;  // 544 KiB
  static constexpr std::size_t kBlocksWaiting = 4;

  // Records copied in as bytes, into storage left as it is until then: the records are
  // made by the copy.
  struct Block {
    std::unique_ptr<unsigned char[]> bytes = std::make_unique_for_overwrite<unsigned char[]>(kBlockRecords * sizeof(DailyRecord));
    std::size_t size = 0;
    const DailyRecord* records() const { return std::launder(reinterpret_cast<const DailyRecord*>(bytes.get())); }
  };

  void handOver() {
    if (!threaded_) {
      for (int group = 0; group < kGroups; ++group) fill_(group, current_.records(), current_.size);
      current_.size = 0;
      return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return failure_ || blocks_.size() < kBlocksWaiting; });
    if (failure_) std::rethrow_exception(failure_);
    if (spare_.empty()) spare_.emplace_back();
    Block next = std::move(spare_.back());
    spare_.pop_back();
    blocks_.push_back(std::move(current_));  // references to the blocks before stay valid
    current_ = std::move(next);
    current_.size = 0;
    changed_.notify_all();
  }

  // The filler of one group: every block in turn. The first block leaves once every
  // group has filled it.
  void serve(int group) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || next_[group] < first_ + blocks_.size(); });
      if (stopping_) return;
      const Block& block = blocks_[static_cast<std::size_t>(next_[group] - first_)];
      lock.unlock();
      std::exception_ptr failed;
      try {
        fill_(group, block.records(), block.size);
      } catch (...) {
        failed = std::current_exception();
      }
      lock.lock();
      if (failed && !failure_) failure_ = failed;
      ++next_[group];
      while (!blocks_.empty() && std::all_of(next_, next_ + kGroups, [this](uint64_t n) { return n > first_; })) {
        spare_.push_back(std::move(blocks_.front()));
        blocks_.pop_front();
        ++first_;
      }
      changed_.notify_all();
    }
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      changed_.notify_all();
    }
    for (Thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
    threaded_ = false;
  }

  Fill fill_;
  Block current_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block> blocks_;  // handed over, not yet filled by every group
  uint64_t first_ = 0;        // the number of blocks_.front() in the order handed over
  uint64_t next_[kGroups] = {};  // by group: the number of the next block to fill
  std::vector<Block> spare_;
  bool stopping_ = false;
  std::exception_ptr failure_;
  bool threaded_ = true;
  Thread threads_[kGroups];
};

}  // namespace

// The columns and the threads that fill them.
struct FrameSink::Parts {
  Parts() : filling([this](int group, const DailyRecord* r, std::size_t n) { addBatch(group, r, n); }) {}

  // The columns, by name, in the order of the CSV columns.
  py::dict release() {
    py::dict columns;
    columns["station"] = identifiers(station, 6);
    columns["wban"] = identifiers(wban, 5);
    columns["date"] = date.release().attr("view")("datetime64[ns]");
    columns["latitude"] = latitude.release();
    columns["longitude"] = longitude.release();
    columns["elevation"] = elevation.release();
    static constexpr const char* kValueNames[kDailyValueCount] = {"temp", "dewp", "slp", "stp",  "visib", "wdsp",
                                                                  "mxspd", "gust", "max", "min", "prcp", "sndp"};
    for (int i = 0; i < kDailyValueCount; ++i) {
      columns[kValueNames[i]] = values[i].release();
      if (i < kDailyCountCount) columns[(std::string(kValueNames[i]) + "_count").c_str()] = counts[i].release();
    }
    columns["max_flag"] = maxFlag.release();
    columns["min_flag"] = minFlag.release();
    columns["prcp_flag"] = precipFlag.release();
    static constexpr const char* kIndicatorNames[kIndicatorCount] = {"fog",  "rain",    "snow",
                                                                     "hail", "thunder", "tornado"};
    for (int i = 0; i < kIndicatorCount; ++i) {
      columns[kIndicatorNames[i]] = indicators[i].release().attr("view")("bool");
    }
    return columns;
  }

  // The columns of `group`, for the `n` records at `records`, a few records at a time,
  // so that the records being read stay in the nearest cache from one column to the next.
  void addBatch(int group, const DailyRecord* records, std::size_t n) {
    constexpr std::size_t kNear = 64;  // 8.5 KiB of records
    for (std::size_t at = 0; at < n; at += kNear) addNear(group, records + at, std::min(kNear, n - at));
  }

  // The columns of `group`, for the `n` records at `r`: the identity, position and
  // small columns, then half of the values each.
  void addNear(int group, const DailyRecord* r, std::size_t n) {
    static_assert(ColumnFilling::kGroups == 3);
    if (group == 0) {
      fill(station, n, [r](std::size_t i) { return r[i].station; });
      fill(wban, n, [r](std::size_t i) { return r[i].wban; });
      fill(date, n, [r](std::size_t i) { return dateNanoseconds(r[i]); });
      fill(latitude, n, [r](std::size_t i) { return thousandths(r[i].latitudeThousandths, kAbsentLatitudeField); });
      fill(longitude, n,
           [r](std::size_t i) { return thousandths(r[i].longitudeThousandths, kAbsentLongitudeField); });
      fill(elevation, n, [r](std::size_t i) {
        return r[i].elevation == kAbsentElevationField ? kNaN : static_cast<double>(r[i].elevation);
      });
      for (int c = 0; c < kDailyCountCount; ++c) fill(counts[c], n, [r, c](std::size_t i) { return r[i].counts[c]; });
      fill(maxFlag, n, [r](std::size_t i) { return static_cast<int8_t>(r[i].maxTempFromHours); });
      fill(minFlag, n, [r](std::size_t i) { return static_cast<int8_t>(r[i].minTempFromHours); });
      fill(precipFlag, n, [r](std::size_t i) { return precipCode(r[i].precipFlag); });
      for (int k = 0; k < kIndicatorCount; ++k) {
        fill(indicators[k], n,
             [r, k](std::size_t i) { return static_cast<uint8_t>(r[i].indicators[k] != 0 ? 1 : 0); });
      }
      return;
    }
    const int half = kDailyValueCount / 2;
    for (int v = (group - 1) * half; v < group * half; ++v) {
      fill(values[v], n, [r, v](std::size_t i) { return r[i].missing(v) ? kNaN : printedValue(r[i].values[v]); });
    }
  }

  template <typename T, typename Value>
  static void fill(Column<T>& column, std::size_t n, Value value) {
    T* out = column.extend(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = value(i);
  }

  // Station or WBAN numbers as the text the CSV writes, one str per run of equal numbers
  // (a station's days follow one another).
  static py::array identifiers(Column<int32_t>& numbers, int width) {
    py::array text = py::module_::import("numpy").attr("empty")(numbers.size(), "object");
    // The cells hold None at first; each is replaced by a reference of its own.
    auto** cells = static_cast<PyObject**>(text.mutable_data());
    py::object last;
    int32_t lastNumber = 0;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      const int32_t number = numbers.data()[i];
      if (i == 0 || number != lastNumber) {
        char digits[16];
        last = py::str(digits, writeIdentifier(digits, number, width));
        lastNumber = number;
      }
      Py_XDECREF(cells[i]);
      cells[i] = last.inc_ref().ptr();
    }
    return text;
  }

  Column<int32_t> station, wban;
  Column<int64_t> date;
  Column<double> latitude, longitude, elevation;
  Column<double> values[kDailyValueCount];
  Column<int32_t> counts[kDailyCountCount];
  Column<int8_t> maxFlag, minFlag, precipFlag;
  Column<uint8_t> indicators[kIndicatorCount];
  ColumnFilling filling;  // last: its threads fill the columns above
};

FrameSink::FrameSink() : parts_(std::make_unique<Parts>()) {}

FrameSink::~FrameSink() = default;

void FrameSink::write(std::string_view bytes) {
  throwIfInterrupted();
  if (held_ > 0) {
    const std::size_t n = std::min(bytes.size(), sizeof(DailyRecord) - held_);
    std::memcpy(partial_ + held_, bytes.data(), n);
    held_ += n;
    bytes.remove_prefix(n);
    if (held_ < sizeof(DailyRecord)) return;
    parts_->filling.add(partial_, 1);
    held_ = 0;
  }
  const std::size_t whole = bytes.size() / sizeof(DailyRecord);
  parts_->filling.add(bytes.data(), whole);
  bytes.remove_prefix(whole * sizeof(DailyRecord));
  std::memcpy(partial_, bytes.data(), bytes.size());
  held_ = bytes.size();
}

void FrameSink::finish() { parts_->filling.finish(); }

py::dict FrameSink::release() { return parts_->release(); }

}  // namespace tervale
