#include "io/line_reader.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "io/newline_mask.h"

namespace tervale {

namespace {
constexpr std::size_t kNoLineFeed = static_cast<std::size_t>(-1);
}  // namespace

LineReader::LineReader(ByteSource& source, std::size_t holdLimit, std::size_t readSize)
    : source_(&source),
      holdLimit_(holdLimit),
      readSize_(readSize == 0 ? 1 : readSize),
      data_(noBytes_),
      // Room for 64 bytes past the last byte read, so that a whole block can be searched.
      ownSize_(holdLimit + 1 + readSize_ + kBlock),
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
  if (BlockLender* lender = source_->lender()) return fillLent(*lender);
  return fillOwn();
}

bool LineReader::fillOwn() {
  if (!own_) {
    // Only a source read as the lines come needs it. Nothing is carried over from the
    // empty block.
    own_ = std::make_unique<char[]>(ownSize_);
    data_ = own_.get();
  }
  // Keep the line being split at the front of the buffer, then read after it.
  if (begin_ > 0) {
    std::memmove(data_, data_ + begin_, end_ - begin_);
    scan_ -= begin_;
    end_ -= begin_;
    begin_ = 0;
  }
  clearBeyondEnd();
  const std::size_t room = ownSize_ - kBlock - end_;
  const std::size_t n = source_->read(data_ + end_, room < readSize_ ? room : readSize_);
  noteCheck(n > 0);
  if (n == 0) {
    sourceEnded_ = true;
    return false;
  }
  end_ += n;
  clearBeyondEnd();
  return true;
}

void LineReader::noteCheck(bool gaveBytes) {
  const ByteSource::ReadCheck check = source_->lastReadCheck();
  if (gaveBytes) memberRead_ = check.member;
  if (unchecked_ && check.earlierChecked) {
    unchecked_ = false;
    if (checks_ != nullptr) checks_->checkedSoFar();
  }
  if (!unchecked_ && gaveBytes && check.member != 0) {
    unchecked_ = true;
    if (checks_ != nullptr) checks_->uncheckedFromHere();
  }
}

void LineReader::reportChecksTo(LineSink* output) {
  checks_ = output;
  if (checks_ != nullptr && unchecked_) checks_->uncheckedFromHere();
}

bool LineReader::fillLent(BlockLender& lender) {
  // The line being split is never longer than the hold limit here: a longer one has
  // been handed out cut.
  const std::size_t carried = end_ - begin_;
  if (carried > lender.roomBefore()) throw std::logic_error("a lent block has no room for the line carried over");
  const BlockLender::Block block = lender.take();
  noteCheck(block.size > 0);
  if (block.size == 0) {
    sourceEnded_ = true;  // the last line, without LF, stays where it is
    return false;
  }
  // The head of the line goes just before the new bytes, and the line goes on there.
  char* const start = block.bytes - lender.roomBefore();
  const std::size_t newBegin = lender.roomBefore() - carried;
  std::memcpy(start + newBegin, data_ + begin_, carried);
  giveBackLent();
  scan_ = newBegin + (scan_ - begin_);
  begin_ = newBegin;
  end_ = lender.roomBefore() + block.size;
  data_ = start;
  lent_ = block;
  clearBeyondEnd();
  return true;
}

void LineReader::giveBackLent() {
  if (lent_.slot < 0) return;
  source_->lender()->giveBack(lent_);
  lent_ = BlockLender::Block{};
}

void LineReader::clearBeyondEnd() {
  // The block search may read up to 64 bytes past end_: they must hold no LF.
  std::memset(data_ + end_, 0, kBlock);
  forgetSearch();
}

void LineReader::forgetSearch() {
  blockMask_ = 0;
  stretchBlocks_ = 0;
  searchValid_ = false;
}

bool LineReader::searchStretch() {
  const std::size_t from = searchValid_ ? searched_ : scan_;
  searchValid_ = true;
  if (from >= end_) {
    searched_ = from;
    return false;
  }
  const char* data = data_;
  // The blocks start at the 16-byte boundary at or before `from` when the buffer lies on
  // one, so that they are read with aligned loads; the LFs of the first block before
  // `from` are taken already and dropped from its mask, which is the block taken next.
  const std::size_t misaligned = reinterpret_cast<uintptr_t>(data) % 16 == 0 ? from % 16 : 0;
  const std::size_t base = from - misaligned;
  blockBase_ = base;
  blockMask_ = newlineMask(data + base) & (~uint64_t{0} << misaligned);
  // The later blocks, up to 63; the last may reach past end_, into the zero bytes kept
  // there. Bit b set when block b holds an LF, four blocks a round with no branch per
  // block.
  const std::size_t blocks = std::min(kStretchBlocks, (end_ - base + kBlock - 1) / kBlock);
  const auto holds = [block = data + base](std::size_t b, auto aligned) -> uint64_t {
    return anyNewline<decltype(aligned)::value>(block + kBlock * b) != 0 ? 1 : 0;
  };
  const auto mark = [&](auto aligned) {
    uint64_t marked = 0;
    std::size_t b = 1;
    for (; b + 4 <= blocks; b += 4) {
      marked |= (holds(b, aligned) | holds(b + 1, aligned) << 1 | holds(b + 2, aligned) << 2 |
                 holds(b + 3, aligned) << 3)
                << b;
    }
    for (; b < blocks; ++b) marked |= holds(b, aligned) << b;
    return marked;
  };
  stretchBase_ = base;
  stretchBlocks_ = reinterpret_cast<uintptr_t>(data) % 16 == 0 ? mark(std::true_type{}) : mark(std::false_type{});
  searched_ = std::min(base + kBlock * blocks, end_);
  return true;
}

std::size_t LineReader::findLineFeed() {
  for (;;) {
    if (blockMask_ != 0) return blockBase_ + lowestBit(blockMask_);
    if (stretchBlocks_ != 0) {
      takeBlock();
    } else if (!searchStretch()) {
      return kNoLineFeed;
    }
  }
}

bool LineReader::moveToNextSource() {
  if (!nextSource_) return false;
  // The block at hand goes back while its source is still there. Every line of it has
  // been handed out, and nothing more is read into it: its source has ended.
  giveBackLent();
  ByteSource* following = nextSource_();
  if (following == nullptr) return false;
  data_ = own_ ? own_.get() : noBytes_;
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
    const char* start = data_;
    const void* lf = std::memchr(start + scan_, '\n', end_ - scan_);
    if (lf != nullptr) {
      begin_ = scan_ = static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1;
      break;
    }
    begin_ = scan_ = end_;  // none of these bytes can matter
    if (!fill()) break;     // the end of the source ends the cut line too
  }
  skippingTail_ = false;
  forgetSearch();  // scan_ moved past LFs the search has not taken
}

bool LineReader::nextOfSource(std::string_view& line, bool& cut) {
  if (skippingTail_) skipTail();
  for (;;) {
    const char* start = data_;
    const std::size_t at = findLineFeed();
    if (at != kNoLineFeed) {
      blockMask_ &= blockMask_ - 1;  // this LF is taken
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
      line = std::string_view(data_ + begin_, end_ - begin_);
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
