#include "io/line_reader.h"

#include <bit>
#include <cstring>

#include "io/newline_mask.h"

namespace tervale {

namespace {
constexpr std::size_t kNoLineFeed = static_cast<std::size_t>(-1);
}  // namespace

LineReader::LineReader(ByteSource& source, std::size_t holdLimit, std::size_t readSize)
    : source_(&source),
      holdLimit_(holdLimit),
      readSize_(readSize == 0 ? 1 : readSize),
      // Room for 64 bytes past the last byte read, so that a whole block can be searched.
      buffer_(holdLimit + 1 + (readSize == 0 ? 1 : readSize) + kBlock),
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
  clearBeyondEnd();
  const std::size_t room = buffer_.size() - kBlock - end_;
  const std::size_t n = source_->read(buffer_.data() + end_, room < readSize_ ? room : readSize_);
  if (n == 0) {
    sourceEnded_ = true;
    return false;
  }
  end_ += n;
  clearBeyondEnd();
  return true;
}

void LineReader::clearBeyondEnd() {
  // The block search may read up to 64 bytes past end_: they must hold no LF.
  std::memset(buffer_.data() + end_, 0, kBlock);
  lfMaskValid_ = false;
}

std::size_t LineReader::findLineFeed() {
  const char* data = buffer_.data();
  std::size_t base = maskBase_;
  uint64_t mask = lfMask_;
  if (!lfMaskValid_) {
    if (scan_ >= end_) return kNoLineFeed;
    base = scan_;
    mask = newlineMask(data + base);
    lfMaskValid_ = true;
  }
  while (mask == 0) {
    if (base + kBlock >= end_) {
      maskBase_ = base;
      lfMask_ = 0;
      return kNoLineFeed;
    }
    base += kBlock;
    mask = newlineMask(data + base);
  }
  maskBase_ = base;
  lfMask_ = mask;
  return base + static_cast<std::size_t>(std::countr_zero(mask));
}

bool LineReader::moveToNextSource() {
  ByteSource* following = nextSource_ ? nextSource_() : nullptr;
  if (following == nullptr) return false;
  source_ = following;
  sourceEnded_ = false;
  sourceChanged_ = true;
  begin_ = scan_ = end_ = 0;  // every line of the source before has been handed out
  clearBeyondEnd();
  return true;
}

void LineReader::takeLine() {
  if (sourceChanged_) {
    lineSourceName_ = source_->name();
    ++lineSourceOrdinal_;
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
  lfMaskValid_ = false;  // scan_ moved past LFs the block search has not taken
}

bool LineReader::nextOfSource(std::string_view& line, bool& cut) {
  if (skippingTail_) skipTail();
  for (;;) {
    const char* start = buffer_.data();
    const std::size_t at = findLineFeed();
    if (at != kNoLineFeed) {
      lfMask_ &= lfMask_ - 1;  // this LF is taken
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

bool LineReader::nextSlowly(std::string_view& line, bool& cut) {
  prime();
  cut = false;
  while (!nextOfSource(line, cut)) {
    if (!moveToNextSource()) return false;
  }
  return true;
}

}  // namespace tervale
