/*
 * Decides whether a daily file that already has content can take more lines of a given format, and
 * gathers the last day it holds for each station. The compression check looks at the first two
 * bytes only; the full read then feeds each line through one splitter, keeping the first and last
 * lines and handing lines of the asked format to the day parser. The format check works purely on
 * the two lines kept, so it needs the result of the full read. Refusals go out through failRun
 * with the path in front.
 */
#include "run/appended_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "io/byte_source.h"
#include "io/input_file.h"
#include "io/run_failure.h"
#include "output/csv_row.h"
#include "output/daily_line.h"

namespace tervale {

namespace {

// Bytes kept of a line: far more than any daily line or row; a longer line is no line
// of either format, whatever follows its first bytes.
constexpr std::size_t kLineKept = 4096;
// Must match the cells of the rows being written: a row is recognised by its comma count alone, 33
// cells giving 32 commas.
constexpr int kCsvColumns = 33;

// Reads up to `size` bytes at the start of the open file `fd`.
std::string readHead(int fd, std::size_t size) {
  std::string bytes(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    // pread may return fewer bytes than asked, so the loop goes on from what it has. An error
    // other than EINTR ends it like the end of the file, and the caller gets a shorter string.
    const ssize_t n = ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

// The two bytes that open every gzip member. A file of a single byte counts as plain.
bool startsCompressed(std::string_view head) { return head.size() >= 2 && head[0] == '\x1f' && head[1] == '\x8b'; }

// Hands each whole line of `input`, without its LF, to `each`; a line is cut to its
// first kLineKept bytes where it spans blocks. True when the bytes end in a partial line.
template <typename Each>
bool eachLine(ByteSource& input, Each each) {
  // Views handed to `each` point into this buffer or into `partial`, both reused, so they hold
  // only during the call; whoever keeps a line must copy it.
  std::string buffer(std::size_t{1} << 16, '\0');
  std::string partial;  // the head of a line that began in an earlier block
  for (;;) {
    const std::size_t n = input.read(buffer.data(), buffer.size());
    if (n == 0) break;
    const std::string_view bytes(buffer.data(), n);
    std::size_t at = 0;
    for (std::size_t feed; (feed = bytes.find('\n', at)) != std::string_view::npos; at = feed + 1) {
      const std::string_view piece = bytes.substr(at, feed - at);
      if (partial.empty()) {
        each(piece);
      } else {
        // Only the room left is filled: with 4000 bytes kept and a piece of 500, 96 are added and
        // the rest is dropped.
        partial.append(piece.substr(0, kLineKept - std::min(kLineKept, partial.size())));
        each(std::string_view(partial));
        partial.clear();
      }
    }
    const std::string_view rest = bytes.substr(at);
    // When the block ends right after an LF, the rest is empty and `partial` stays empty, so the
    // next line is passed on straight from the buffer.
    partial.append(rest.substr(0, kLineKept - std::min(kLineKept, partial.size())));
  }
  return !partial.empty();
}

// Lines from eachLine have lost only their LF, so the headers are compared in the same form.
std::string_view withoutLineFeed(std::string_view header) { return header.substr(0, header.size() - 1); }

// A fixed-column line: 143 characters and CR, blanks where the columns of the date and
// the identity are parted.
bool isFixedLine(std::string_view line) {
  if (line.size() != kDailyLineLength + 1 || line.back() != '\r') return false;
  // Columns count from 1 as in the format's description, hence the minus one for the index.
  for (const int column : {7, 13, 14, 19, 22, 25, 26}) {
    if (line[static_cast<std::size_t>(column - 1)] != ' ') return false;
  }
  // The header may have the shape of a line but stands for no day.
  return line != withoutLineFeed(headerLine());
}

// A CSV row: its 33 cells, and no CR.
bool isCsvRow(std::string_view line) {
  if (line.find('\r') != std::string_view::npos) return false;
  std::size_t commas = 0;
  for (const char c : line) commas += c == ',' ? 1 : 0;
  return commas == kCsvColumns - 1 && line != withoutLineFeed(csvHeader());
}

bool isLineOf(std::string_view line, DailyFormat format) {
  return format == DailyFormat::csv ? isCsvRow(line) : isFixedLine(line);
}

const char* linesOf(DailyFormat format) { return format == DailyFormat::csv ? "CSV rows" : "fixed-column lines"; }
const char* formatOption(DailyFormat format) { return format == DailyFormat::csv ? "--format csv" : "--format fixed"; }

// A whole number of blanks, an optional minus sign and digits; false for anything else.
bool parseNumber(std::string_view text, int32_t& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  // Blanks alone or a lone minus sign leave nothing here. Nine digits reach at most 999999999,
  // which fits int32_t, so the sum below cannot overflow. "  -42" gives -42.
  if (text.empty() || text.size() > 9) return false;
  int32_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  value = negative ? -number : number;
  return true;
}


}  // namespace

void StationLastDays::take(const LineDay& day) {
  const int64_t key = StationIdentity{day.station, day.wban}.key();
  // Below the limit a day is inserted or replaces the earlier one. At the limit new stations are
  // passed over, while those already known still move on to their later lines. File order decides,
  // not the date.
  if (days_.size() < kRememberedStations) {
    days_[key] = day;
  } else if (auto known = days_.find(key); known != days_.end()) {
    known->second = day;
  }
}

std::optional<LineDay> StationLastDays::lastDayOf(const StationIdentity& station) const {
  const auto known = days_.find(station.key());
  if (known == days_.end()) return std::nullopt;
  return known->second;
}

void refuseOtherCompression(const std::string& path, bool compressed) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; anything but a regular file
  // then leaves `head` empty and is let through.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;  // missing, or not to be read: opening the output tells
  struct stat info {};
  std::string head;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) head = readHead(fd, 2);
  ::close(fd);
  if (head.empty()) return;
  if (compressed && !startsCompressed(head)) {
    failRun(path + ": the file is not gzip-compressed: a gzip member is not appended to it");
  }
  if (!compressed && startsCompressed(head)) {
    failRun(path + ": the file is gzip-compressed: plain lines are not appended to it (name the output *.gz to "
                   "add a gzip member)");
  }
}

AppendedFile readAppendedFile(const std::string& path, DailyFormat format) {
  AppendedFile file;
  try {
    InputFile input(std::make_unique<FileSource>(path), false);
    bool first = true;
    const bool partial = eachLine(input, [&](std::string_view line) {
      // A line lying within one block arrives uncut, so the limit is applied again before it is
      // stored.
      const std::string_view kept = line.substr(0, kLineKept);
      if (first) file.firstLine.assign(kept);
      first = false;
      file.lastLine.assign(kept);
      if (const std::optional<LineDay> day = dayOfLine(line, format)) file.lastDays.take(*day);
    });
    input.confirmIntact(0);
    if (partial) {
      failRun(path + ": output file ends in a partial line, probably from an earlier run that was cut short: "
                     "repair or remove it first");
    }
  } catch (const RunFailure& failure) {
    // The partial-line failure above is thrown inside the try as well, so its message gets this
    // ending too.
    failRun(std::string(failure.what()) + "; nothing was appended to it");
  }
  return file;
}

void refuseOtherFormat(const std::string& path, const AppendedFile& file, DailyFormat format) {
  if (file.firstLine.empty() && file.lastLine.empty()) return;  // no line yet
  const DailyFormat other = format == DailyFormat::csv ? DailyFormat::fixed : DailyFormat::csv;
  // A header settles the matter by itself; the last line is consulted only when the first line is
  // neither format's header.
  if (file.firstLine == withoutLineFeed(headerFor(format))) return;
  const std::string refused = std::string(": ") + linesOf(format) + " are not appended to it";
  if (file.firstLine == withoutLineFeed(headerFor(other))) {
    failRun(path + ": the file holds " + linesOf(other) + " (its first line is their header)" + refused +
            "; give " + formatOption(other) + " to append to it");
  }
  if (isLineOf(file.lastLine, format)) return;
  if (isLineOf(file.lastLine, other)) {
    failRun(path + ": the file holds " + linesOf(other) + " (its last line is one)" + refused + "; give " +
            formatOption(other) + " to append to it");
  }
  failRun(path + ": the file's last line is not one of the " + linesOf(format) + " of a daily file" + refused);
}

std::optional<LineDay> dayOfLine(std::string_view line, DailyFormat format) {
  if (!isLineOf(line, format)) return std::nullopt;
  LineDay day;
  if (format == DailyFormat::fixed) {
    // Columns 1-6, 8-12, 15-18, 20-21 and 23-24.
    if (parseNumber(line.substr(0, 6), day.station) && parseNumber(line.substr(7, 5), day.wban) &&
        parseNumber(line.substr(14, 4), day.year) && parseNumber(line.substr(19, 2), day.month) &&
        parseNumber(line.substr(22, 2), day.day)) {
      return day;
    }
    return std::nullopt;
  }
  // station,wban,yyyy-mm-dd,...
  const std::size_t first = line.find(',');
  // isCsvRow has counted 32 commas, so all three searches succeed. For
  // "123456,12345,2001-02-03,..." they give 6, 12 and 23, and the date is the 10 characters from
  // 13.
  const std::size_t second = line.find(',', first + 1);
  const std::size_t third = line.find(',', second + 1);
  const std::string_view date = line.substr(second + 1, third - second - 1);
  if (date.size() == 10 && date[4] == '-' && date[7] == '-' && parseNumber(line.substr(0, first), day.station) &&
      parseNumber(line.substr(first + 1, second - first - 1), day.wban) && parseNumber(date.substr(0, 4), day.year) &&
      parseNumber(date.substr(5, 2), day.month) && parseNumber(date.substr(8, 2), day.day)) {
    return day;
  }
  return std::nullopt;
}

}  // namespace tervale
