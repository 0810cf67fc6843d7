#include "frame_sink.h"

#include <pybind11/numpy.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "io/interruption.h"
#include "io/thread_start.h"
#include "output/fixed_decimal.h"
#include "run/hand_over.h"

namespace py = pybind11;

namespace tervale {

namespace {

constexpr std::size_t kRecordBytes = sizeof(DailyRecord);

// The frame's columns as they are kept until the frame is made, by kind: the station
// and WBAN numbers (made text at the end), the date, the position, the values, the
// counts, the flags and the indicators.
enum KeptColumn : int {
  kStation,
  kWban,
  kDate,
  kLatitude,
  kLongitude,
  kElevation,
  kFirstValue,
  kFirstCount = kFirstValue + kDailyValueCount,
  kMaxFlag = kFirstCount + kDailyCountCount,
  kMinFlag,
  kPrecipFlag,
  kFirstIndicator,
  kKeptColumns = kFirstIndicator + kIndicatorCount,
};

// The bytes of one element of a kept column.
constexpr std::size_t elementBytes(int column) {
  if (column == kStation || column == kWban) return sizeof(int32_t);
  if (column == kDate) return sizeof(int64_t);
  if (column < kFirstCount) return sizeof(double);
  if (column < kMaxFlag) return sizeof(int32_t);
  return 1;
}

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

// Rows of the frame in columns of their own, a fixed number at most: the records of a
// chunk, turned on its worker's thread, or records the writing thread took as bytes,
// turned on the copying thread.
class RowBlock final : public PreparedLines {
 public:
  explicit RowBlock(std::size_t capacity) : capacity_((capacity + 7) / 8 * 8) {
    // Each column starts on a multiple of 8 bytes.
    std::size_t bytes = 0;
    for (int c = 0; c < kKeptColumns; ++c) {
      offset_[c] = bytes;
      bytes += capacity_ * elementBytes(c);
    }
    storage_ = std::make_unique_for_overwrite<unsigned char[]>(std::max<std::size_t>(bytes, 1));
  }

  std::size_t size() const { return size_; }
  void clear() { size_ = 0; }
  // The bytes of column `c` from row `row` on.
  const unsigned char* column(int c, std::size_t row) const {
    return storage_.get() + offset_[c] + row * elementBytes(c);
  }

  // Appends the rows of the `n` records at `bytes` (not aligned), which it has room for.
  void add(const char* bytes, std::size_t n) {
    const std::size_t at = size_;
    auto* station = cells<int32_t>(kStation, at);
    auto* wban = cells<int32_t>(kWban, at);
    auto* date = cells<int64_t>(kDate, at);
    auto* latitude = cells<double>(kLatitude, at);
    auto* longitude = cells<double>(kLongitude, at);
    auto* elevation = cells<double>(kElevation, at);
    double* values[kDailyValueCount];
    for (int v = 0; v < kDailyValueCount; ++v) values[v] = cells<double>(kFirstValue + v, at);
    int32_t* counts[kDailyCountCount];
    for (int c = 0; c < kDailyCountCount; ++c) counts[c] = cells<int32_t>(kFirstCount + c, at);
    auto* maxFlag = cells<int8_t>(kMaxFlag, at);
    auto* minFlag = cells<int8_t>(kMinFlag, at);
    auto* precipFlag = cells<int8_t>(kPrecipFlag, at);
    uint8_t* indicators[kIndicatorCount];
    for (int k = 0; k < kIndicatorCount; ++k) indicators[k] = cells<uint8_t>(kFirstIndicator + k, at);
    for (std::size_t i = 0; i < n; ++i) {
      DailyRecord r;
      std::memcpy(&r, bytes + i * kRecordBytes, kRecordBytes);
      station[i] = r.station;
      wban[i] = r.wban;
      date[i] = dateNanoseconds(r);
      latitude[i] = thousandths(r.latitudeThousandths, kAbsentLatitudeField);
      longitude[i] = thousandths(r.longitudeThousandths, kAbsentLongitudeField);
      elevation[i] = r.elevation == kAbsentElevationField ? kNaN : static_cast<double>(r.elevation);
      for (int v = 0; v < kDailyValueCount; ++v) values[v][i] = r.missing(v) ? kNaN : printedValue(r.values[v]);
      for (int c = 0; c < kDailyCountCount; ++c) counts[c][i] = r.counts[c];
      maxFlag[i] = static_cast<int8_t>(r.maxTempFromHours);
      minFlag[i] = static_cast<int8_t>(r.minTempFromHours);
      precipFlag[i] = precipCode(r.precipFlag);
      for (int k = 0; k < kIndicatorCount; ++k) indicators[k][i] = r.indicators[k] != 0 ? 1 : 0;
    }
    size_ += n;
  }

 private:
  template <typename T>
  T* cells(int c, std::size_t row) {
    return reinterpret_cast<T*>(storage_.get() + offset_[c]) + row;
  }

  std::size_t capacity_;
  std::size_t size_ = 0;
  std::size_t offset_[kKeptColumns] = {};
  std::unique_ptr<unsigned char[]> storage_;
};

// A column of the frame as bytes that grow in place: pages of its own, mapped for it and
// remapped larger when full, so that a column of any length is never copied and holds
// only the pages it has reached. Handed to numpy as it stands; the array then unmaps the
// pages.
class PagedColumn {
 public:
  PagedColumn() = default;
  PagedColumn(const PagedColumn&) = delete;
  PagedColumn& operator=(const PagedColumn&) = delete;
  ~PagedColumn() {
    if (data_ != nullptr) ::munmap(data_, capacity_);
  }

  // Appends the `n` bytes at `from`.
  void append(const unsigned char* from, std::size_t n) { std::memcpy(extend(n), from, n); }
  // Appends `n` bytes, zero until written.
  unsigned char* extend(std::size_t n) {
    if (capacity_ - size_ < n) grow(size_ + n);
    if (size_ + n > populated_) populate(size_ + n);
    unsigned char* at = data_ + size_;
    size_ += n;
    return at;
  }
  std::size_t size() const { return size_; }
  const unsigned char* data() const { return data_; }

  // The column as a numpy array of `type`, which owns the pages from here on.
  py::array release(const py::dtype& type) { return handOver(type, false); }

  // A column of object references (null until set), made an object array that owns the
  // pages and the references.
  PyObject** objects() { return reinterpret_cast<PyObject**>(data_); }
  py::array releaseObjects() { return handOver(py::dtype("O"), true); }

 private:
  struct Pages {
    void* data;
    std::size_t bytes;
    std::size_t references;  // object references at the start, let go of with the pages
  };

  py::array handOver(const py::dtype& type, bool references) {
    if (data_ == nullptr) grow(1);  // an empty column still has a buffer of its own
    // The mapping past the pages made present goes back: none of it was reached, so no
    // core has to flush a translation for it.
    const std::size_t kept = std::max({pageBytes(), roundUpToPage(size_), populated_});
    if (kept < capacity_ && ::munmap(data_ + kept, capacity_ - kept) == 0) capacity_ = kept;
    auto* pages = new Pages{data_, capacity_, references ? size_ / sizeof(PyObject*) : 0};
    py::capsule owner(pages, [](void* p) {
      auto* owned = static_cast<Pages*>(p);
      auto** cell = static_cast<PyObject**>(owned->data);
      for (std::size_t i = 0; i < owned->references; ++i) Py_XDECREF(cell[i]);
      ::munmap(owned->data, owned->bytes);
      delete owned;
    });
    const auto itemBytes = static_cast<py::ssize_t>(type.itemsize());
    py::array array(type, {static_cast<py::ssize_t>(size_) / itemBytes}, {itemBytes}, data_, owner);
    data_ = nullptr;
    size_ = capacity_ = populated_ = 0;
    return array;
  }

  static std::size_t pageBytes() {
    static const auto bytes = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return bytes;
  }
  static std::size_t roundUpToPage(std::size_t bytes) { return (bytes + pageBytes() - 1) / pageBytes() * pageBytes(); }

  // Room for at least `bytes`. The first mapping is large: a page table that moves makes
  // every core of the run flush its translations, so the column moves seldom, and the
  // pages never reached cost nothing.
  void grow(std::size_t bytes) {
    constexpr std::size_t kFirstBytes = std::size_t{1} << 20;
    std::size_t newBytes = capacity_ == 0 ? kFirstBytes : capacity_;
    while (newBytes < bytes) newBytes *= 2;
    void* pages = data_ == nullptr ? ::mmap(nullptr, newBytes, PROT_READ | PROT_WRITE,
                                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)
                                   : ::mremap(data_, capacity_, newBytes, MREMAP_MAYMOVE);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<unsigned char*>(pages);
    capacity_ = newBytes;
  }

  // Makes the pages up to at least `bytes`, and an eighth more up to a window, present in
  // one call, which costs far less than a fault for each page as they are filled; the
  // pages made present and never filled are an eighth of the column at most. Where the
  // kernel cannot, the pages fault in as they are reached.
  void populate(std::size_t bytes) {
    constexpr std::size_t kWindow = std::size_t{1} << 18;
    const std::size_t end = std::min(capacity_, roundUpToPage(bytes + std::min(bytes / 8, kWindow)));
#ifdef MADV_POPULATE_WRITE
    if (::madvise(data_ + populated_, end - populated_, MADV_POPULATE_WRITE) != 0) {
      // Left to fault in.
    }
#endif
    populated_ = end;
  }

  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;       // bytes
  std::size_t capacity_ = 0;   // bytes mapped
  std::size_t populated_ = 0;  // bytes from the start that have been made present
};

// The station or WBAN numbers of the frame as the text the CSV writes: one str object
// for each run of rows of one number (a station's days follow one another). The copying
// thread notes where each run begins; the interpreter's thread makes their str objects
// while the job runs and, at the end, puts them into the column's cells.
class IdentityText {
 public:
  explicit IdentityText(int width) : width_(width) {}
  IdentityText(const IdentityText&) = delete;
  IdentityText& operator=(const IdentityText&) = delete;
  // With the interpreter's lock: the str objects not handed to cells go.
  ~IdentityText() {
    for (PyObject* text : texts_) Py_DECREF(text);
  }

  // On the copying thread: the numbers of the next `n` rows.
  void note(const int32_t* numbers, std::size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < n; ++i, ++rows_) {
      if (rows_ == 0 || numbers[i] != last_) runs_.push_back({rows_, numbers[i]});
      last_ = numbers[i];
    }
  }

  // With the interpreter's lock: makes the str objects of the runs noted so far. Where
  // memory runs out, the rest are left to release(), which then raises.
  void make() noexcept {
    try {
      makeAll();
    } catch (const py::error_already_set&) {
      PyErr_Clear();
    } catch (const std::bad_alloc&) {
    }
  }

  // With the interpreter's lock, once every row is noted: the column as an object array,
  // each of its `cells` a reference to the str of its run.
  py::array release(PagedColumn& cells) {
    makeAll();
    PyObject** cell = cells.objects();
    const std::size_t rows = cells.size() / sizeof(PyObject*);
    for (std::size_t k = 0; k < runs_.size(); ++k) {
      const std::size_t end = k + 1 < runs_.size() ? runs_[k + 1].first : rows;
      std::fill(cell + runs_[k].first, cell + end, texts_[k]);
      // One reference for each cell, the one made with it included.
      Py_SET_REFCNT(texts_[k], Py_REFCNT(texts_[k]) + static_cast<Py_ssize_t>(end - runs_[k].first - 1));
    }
    texts_.clear();  // the cells hold them now
    return cells.releaseObjects();
  }

 private:
  struct Run {
    std::size_t first;  // the run's first row
    int32_t number;
  };

  void makeAll() {
    std::vector<int32_t> numbers;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (std::size_t k = texts_.size(); k < runs_.size(); ++k) numbers.push_back(runs_[k].number);
    }
    texts_.reserve(texts_.size() + numbers.size());
    for (const int32_t number : numbers) {
      char digits[16];
      const std::size_t length = writeIdentifier(digits, number, width_);
      PyObject* text = PyUnicode_New(static_cast<Py_ssize_t>(length), 127);  // digits and '-' are ASCII
      if (text == nullptr) throw py::error_already_set();
      std::memcpy(PyUnicode_1BYTE_DATA(text), digits, length);
      texts_.push_back(text);
    }
  }

  const int width_;
  std::mutex mutex_;
  std::vector<Run> runs_;  // guarded by mutex_ while rows are copied
  std::size_t rows_ = 0;   // noted so far; the copying thread's
  int32_t last_ = 0;
  std::vector<PyObject*> texts_;  // the interpreter's thread's: texts_[k] is the str of runs_[k]
};

}  // namespace

// The frame's columns, and the thread that copies rows to their end.
struct FrameSink::Parts {
  // Daily records the writing thread took as bytes, for the copying thread to turn.
  struct RecordBytes {
    std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(kOwnRecords * kRecordBytes);
    std::size_t records = 0;
  };
  // For the end of the columns: rows [first, end) of a block, or records to turn first.
  struct Placement {
    std::shared_ptr<const RowBlock> block;
    std::size_t first = 0;
    std::size_t end = 0;
    std::unique_ptr<RecordBytes> records;
  };
  // Placements handed over and not yet copied: a few chunks' worth.
  static constexpr std::size_t kPlacementsWaiting = 16;
  // Records taken as bytes that are handed over together.
  static constexpr std::size_t kOwnRecords = 256;

  Parts() {
    if (!startThread(placer_, [this] { serve(); })) threaded_ = false;  // copied where handed over
  }
  ~Parts() {
    waiting_.cancel();
    if (placer_.joinable()) placer_.join();
  }

  // The `n` records at `bytes`, turned on the copying thread: with one record loop, which
  // writes every day itself, it then only copies them.
  void addRecords(const char* bytes, std::size_t n) {
    while (n > 0) {
      if (!own_) {
        handOverOpen();  // rows before them
        own_ = std::make_unique<RecordBytes>();
      }
      const std::size_t taken = std::min(n, kOwnRecords - own_->records);
      std::memcpy(own_->bytes.get() + own_->records * kRecordBytes, bytes, taken * kRecordBytes);
      own_->records += taken;
      bytes += taken * kRecordBytes;
      n -= taken;
      if (own_->records == kOwnRecords) handOverOwn();
    }
  }

  // Rows [first, end) of `block`; rows that follow the last ones of the same block join
  // them.
  void addRows(std::shared_ptr<const RowBlock> block, std::size_t first, std::size_t end) {
    if (first == end) return;
    handOverOwn();
    if (open_ && (open_->block != block || open_->end != first)) handOverOpen();
    if (open_) {
      open_->end = end;
    } else {
      open_ = Placement{std::move(block), first, end, nullptr};
    }
  }

  void makeText() {
    for (IdentityText& identities : identities_) identities.make();
  }

  void finish() {
    handOverOwn();
    handOverOpen();
    if (!threaded_) return;
    waiting_.close();
    placer_.join();
    threaded_ = false;
    std::lock_guard<std::mutex> lock(failed_);
    if (failure_) std::rethrow_exception(failure_);
  }

  // The columns, by name, in the order of the CSV columns.
  py::dict release() {
    py::dict named;
    named["station"] = identities_[0].release(cells_[0]);
    named["wban"] = identities_[1].release(cells_[1]);
    named["date"] = columns_[kDate].release(py::dtype("M8[ns]"));
    named["latitude"] = columns_[kLatitude].release(py::dtype::of<double>());
    named["longitude"] = columns_[kLongitude].release(py::dtype::of<double>());
    named["elevation"] = columns_[kElevation].release(py::dtype::of<double>());
    static constexpr const char* kValueNames[kDailyValueCount] = {"temp", "dewp", "slp", "stp",  "visib", "wdsp",
                                                                  "mxspd", "gust", "max", "min", "prcp", "sndp"};
    for (int v = 0; v < kDailyValueCount; ++v) {
      named[kValueNames[v]] = columns_[kFirstValue + v].release(py::dtype::of<double>());
      if (v < kDailyCountCount) {
        named[(std::string(kValueNames[v]) + "_count").c_str()] =
            columns_[kFirstCount + v].release(py::dtype::of<int32_t>());
      }
    }
    named["max_flag"] = columns_[kMaxFlag].release(py::dtype::of<int8_t>());
    named["min_flag"] = columns_[kMinFlag].release(py::dtype::of<int8_t>());
    named["prcp_flag"] = columns_[kPrecipFlag].release(py::dtype::of<int8_t>());
    static constexpr const char* kIndicatorNames[kIndicatorCount] = {"fog",  "rain",    "snow",
                                                                     "hail", "thunder", "tornado"};
    for (int k = 0; k < kIndicatorCount; ++k) {
      named[kIndicatorNames[k]] = columns_[kFirstIndicator + k].release(py::dtype("?"));
    }
    return named;
  }

 private:
  void handOverOwn() {
    if (!own_) return;
    Placement placement;
    placement.records = std::move(own_);
    own_.reset();
    if (placement.records->records > 0) handOver(std::move(placement));
  }

  void handOverOpen() {
    if (!open_) return;
    Placement placement = std::move(*open_);
    open_.reset();
    handOver(std::move(placement));
  }

  // Rethrows a failure of the copying thread.
  void handOver(Placement placement) {
    if (!threaded_) return place(std::move(placement));
    if (waiting_.give(std::move(placement))) return;
    std::lock_guard<std::mutex> lock(failed_);
    if (failure_) std::rethrow_exception(failure_);
    throw std::logic_error("the frame's columns are no longer filled");
  }

  // The copying thread: every placement in turn, until the last or a failure.
  void serve() {
    try {
      while (std::optional<Placement> placement = waiting_.take()) place(std::move(*placement));
    } catch (...) {
      {
        std::lock_guard<std::mutex> lock(failed_);
        failure_ = std::current_exception();
      }
      waiting_.cancel();
    }
  }

  void place(Placement placement) {
    if (placement.records) {
      turned_.clear();
      turned_.add(placement.records->bytes.get(), placement.records->records);
      return placeRows(turned_, 0, turned_.size());
    }
    placeRows(*placement.block, placement.first, placement.end);
  }

  void placeRows(const RowBlock& block, std::size_t first, std::size_t end) {
    const std::size_t rows = end - first;
    for (int c = 0; c < kKeptColumns; ++c) columns_[c].append(block.column(c, first), rows * elementBytes(c));
    static constexpr int kNumbers[2] = {kStation, kWban};
    for (int i = 0; i < 2; ++i) {
      identities_[i].note(reinterpret_cast<const int32_t*>(block.column(kNumbers[i], first)), rows);
      cells_[i].extend(rows * sizeof(PyObject*));
    }
  }

  PagedColumn columns_[kKeptColumns];
  // The station and WBAN columns as text: their cells, grown with the others and filled
  // at the end, and their str objects.
  PagedColumn cells_[2];
  IdentityText identities_[2] = {IdentityText(6), IdentityText(5)};
  std::unique_ptr<RecordBytes> own_;  // records taken as bytes, not yet handed over
  RowBlock turned_{kOwnRecords};      // where the copying thread turns them
  std::optional<Placement> open_;  // rows of a prepared block, not yet handed over
  HandOver<Placement> waiting_{kPlacementsWaiting};
  std::mutex failed_;
  std::exception_ptr failure_;
  bool threaded_ = true;
  Thread placer_;  // last: it copies to the columns above
};

FrameSink::FrameSink() : parts_(std::make_unique<Parts>()) {}

FrameSink::~FrameSink() = default;

void FrameSink::write(std::string_view bytes) {
  throwIfInterrupted();
  if (held_ > 0) {
    const std::size_t n = std::min(bytes.size(), kRecordBytes - held_);
    std::memcpy(partial_ + held_, bytes.data(), n);
    held_ += n;
    bytes.remove_prefix(n);
    if (held_ < kRecordBytes) return;
    parts_->addRecords(partial_, 1);
    held_ = 0;
  }
  const std::size_t whole = bytes.size() / kRecordBytes;
  parts_->addRecords(bytes.data(), whole);
  bytes.remove_prefix(whole * kRecordBytes);
  std::memcpy(partial_, bytes.data(), bytes.size());
  held_ = bytes.size();
}

std::shared_ptr<const PreparedLines> FrameSink::prepare(std::string_view lines) {
  const std::size_t n = lines.size() / kRecordBytes;
  auto block = std::make_shared<RowBlock>(n);
  block->add(lines.data(), n);
  return block;
}

void FrameSink::writePrepared(std::string_view lines, const std::shared_ptr<const PreparedLines>& prepared,
                              std::size_t offset) {
  // A record is taken with its last byte; one begun before these lines is the one held.
  const std::size_t end = offset + lines.size();
  auto rows = std::dynamic_pointer_cast<const RowBlock>(prepared);
  if (!rows || offset % kRecordBytes != held_ || end / kRecordBytes > rows->size()) return write(lines);
  throwIfInterrupted();
  parts_->addRows(std::move(rows), offset / kRecordBytes, end / kRecordBytes);
  // What is left of a record cut at the end is held as write() holds it.
  const std::size_t left = end % kRecordBytes;
  if (left > lines.size()) {
    std::memcpy(partial_ + held_, lines.data(), lines.size());
  } else {
    std::memcpy(partial_, lines.data() + lines.size() - left, left);
  }
  held_ = left;
}

void FrameSink::finish() { parts_->finish(); }

void FrameSink::makeText() { parts_->makeText(); }

py::dict FrameSink::release() { return parts_->release(); }

}  // namespace tervale
