#include "io/line_reader.h"

#include <cstring>

namespace tervale {

LineReader::LineReader(ByteSource& source, std::size_t holdLimit, std::size_t readSize)
    : source_(&source),
      holdLimit_(holdLimit),
      readSize_(readSize == 0 ? 1 : readSize),
      buffer_(holdLimit + 1 + (readSize == 0 ? 1 : readSize)),
      lineSourceName_(source.name()) {}

void LineReader::prime() {
  if (primed_) return;
  primed_ = true;
  fill();
}

std::size_t LineReader::readMore(char* into, std::size_t room) {
  for (;;) {
    const std::size_t n = source_->read(into, room);
    if (n > 0) return n;
    ByteSource* following = nextSource_ ? nextSource_() : nullptr;
    if (following == nullptr) return 0;
    source_ = following;
    sourceStarts_.push_back({end_, following->name()});
  }
}

bool LineReader::fill() {
  if (atEnd_) return false;
  // Keep the line being split at the front of the buffer, then read after it.
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    for (SourceStart& start : sourceStarts_) start.offset -= begin_;
    scan_ -= begin_;
    end_ -= begin_;
    begin_ = 0;
  }
  const std::size_t room = buffer_.size() - end_;
  const std::size_t n = readMore(buffer_.data() + end_, room < readSize_ ? room : readSize_);
  if (n == 0) {
    atEnd_ = true;
    return false;
  }
  end_ += n;
  return true;
}

void LineReader::settleSourcesWithin(std::size_t lineEnd) {
  // Sources that begin inside the current line name the lines after it.
  while (!sourceStarts_.empty() && sourceStarts_.front().offset <= lineEnd) {
    continuedName_ = std::move(sourceStarts_.front().name);
    nextLineContinues_ = true;
    sourceStarts_.pop_front();
  }
}

void LineReader::takeLine(std::size_t lineBegin, std::size_t lineEnd) {
  if (nextLineContinues_) {
    // The file began inside the line before (a file without a last LF): that line's
    // end was its line 1.
    lineSourceName_ = std::move(continuedName_);
    lineNumber_ = 1;
    nextLineContinues_ = false;
  }
  // A line that begins where a source's bytes begin is that source's first line.
  while (!sourceStarts_.empty() && sourceStarts_.front().offset <= lineBegin) {
    lineSourceName_ = std::move(sourceStarts_.front().name);
    lineNumber_ = 0;
    sourceStarts_.pop_front();
  }
  ++lineNumber_;
  ++linesRead_;
  settleSourcesWithin(lineEnd);
}

bool LineReader::skipTail() {
  for (;;) {
    const char* start = buffer_.data();
    const void* lf = std::memchr(start + scan_, '\n', end_ - scan_);
    if (lf != nullptr) {
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
      settleSourcesWithin(at);
      begin_ = scan_ = at + 1;
      skippingTail_ = false;
      return true;
    }
    if (end_ > 0) settleSourcesWithin(end_ - 1);
    begin_ = scan_ = end_;  // none of these bytes can matter
    if (!fill()) {
      skippingTail_ = false;
      return false;
    }
  }
}

bool LineReader::next(std::string_view& line, bool& cut) {
  prime();
  cut = false;
  if (skippingTail_ && !skipTail()) return false;
  for (;;) {
    const char* start = buffer_.data();
    const void* lf = std::memchr(start + scan_, '\n', end_ - scan_);
    if (lf != nullptr) {
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
      std::size_t length = at - begin_;
      if (length > 0 && start[at - 1] == '\r') --length;
      if (length > holdLimit_) {
        cut = true;
        length = holdLimit_;  // the kept head of a cut line
      }
      line = std::string_view(start + begin_, length);
      takeLine(begin_, at);
      begin_ = scan_ = at + 1;
      return true;
    }
    scan_ = end_;
    if (end_ - begin_ > holdLimit_) {
      // Longer than anything that can matter: hand out its head now, and drop the rest
      // of the line on the next call, so even an input without line ends is answered
      // as soon as its first line is too long.
      cut = true;
      line = std::string_view(start + begin_, holdLimit_);
      takeLine(begin_, end_ - 1);
      begin_ = scan_ = end_;
      skippingTail_ = true;
      return true;
    }
    if (!fill()) {
      if (end_ == begin_) return false;
      // A last line without LF is a line; a CR at its end is an ordinary character.
      line = std::string_view(buffer_.data() + begin_, end_ - begin_);
      takeLine(begin_, end_);
      begin_ = scan_ = end_;
      return true;
    }
  }
}

}  // namespace tervale
