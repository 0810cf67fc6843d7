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
  // Empty sources are passed over until one gives bytes, so that any input that cannot
  // be read before the first line fails here.
  while (!fill() && moveToNextSource()) {
  }
}

bool LineReader::fill() {
  if (sourceEnded_) return false;
  // Keep the line being split at the front of the buffer, then read after it.
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    scan_ -= begin_;
    end_ -= begin_;
    begin_ = 0;
  }
  const std::size_t room = buffer_.size() - end_;
  const std::size_t n = source_->read(buffer_.data() + end_, room < readSize_ ? room : readSize_);
  if (n == 0) {
    sourceEnded_ = true;
    return false;
  }
  end_ += n;
  return true;
}

bool LineReader::moveToNextSource() {
  ByteSource* following = nextSource_ ? nextSource_() : nullptr;
  if (following == nullptr) return false;
  source_ = following;
  sourceEnded_ = false;
  sourceChanged_ = true;
  begin_ = scan_ = end_ = 0;  // every line of the source before has been handed out
  return true;
}

void LineReader::takeLine() {
  if (sourceChanged_) {
    lineSourceName_ = source_->name();
    lineNumber_ = 0;
    sourceChanged_ = false;
  }
  ++lineNumber_;
  ++linesRead_;
}

void LineReader::skipTail() {
  for (;;) {
    const char* start = buffer_.data();
    const void* lf = std::memchr(start + scan_, '\n', end_ - scan_);
    if (lf != nullptr) {
      begin_ = scan_ = static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1;
      break;
    }
    begin_ = scan_ = end_;  // none of these bytes can matter
    if (!fill()) break;     // the end of the source ends the cut line too
  }
  skippingTail_ = false;
}

bool LineReader::nextOfSource(std::string_view& line, bool& cut) {
  if (skippingTail_) skipTail();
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
      takeLine();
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
      takeLine();
      begin_ = scan_ = end_;
      skippingTail_ = true;
      return true;
    }
    if (!fill()) {
      if (end_ == begin_) return false;
      // The source's last line, without LF, ends with the source; a CR at its end is an
      // ordinary character.
      line = std::string_view(buffer_.data() + begin_, end_ - begin_);
      takeLine();
      begin_ = scan_ = end_;
      return true;
    }
  }
}

bool LineReader::next(std::string_view& line, bool& cut) {
  prime();
  cut = false;
  while (!nextOfSource(line, cut)) {
    if (!moveToNextSource()) return false;
  }
  return true;
}

}  // namespace tervale
