#include "io/gzip_member_sink.h"

#include <algorithm>
#include <array>
#include <new>
#include <utility>

#include <zlib.h>

#include "io/thread_start.h"

namespace tervale {

namespace {

// The fastest level: daily lines compress well at any level (about five to one), and a
// run over all cores makes lines faster than zlib's default level takes them.
constexpr int kZlibLevel = 1;
constexpr int kRawDeflateBits = -15;  // the whole window, no wrapper: the sink writes the member's
constexpr int kZlibMemoryLevel = 8;
constexpr std::size_t kOutputStep = std::size_t{1} << 16;  // room zlib deflates into at a time

// The member's header as zlib writes it at level 1: no name, no time, made on Unix.
constexpr std::array<unsigned char, 10> kGzipHeader = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 4, 3};

class ZlibDeflater final : public GzipDeflater {
 public:
  ZlibDeflater() {
    if (deflateInit2(&zs_, kZlibLevel, Z_DEFLATED, kRawDeflateBits, kZlibMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::bad_alloc();
    }
  }
  ~ZlibDeflater() override { deflateEnd(&zs_); }
  ZlibDeflater(const ZlibDeflater&) = delete;
  ZlibDeflater& operator=(const ZlibDeflater&) = delete;

  std::uint32_t deflate(std::string_view before, std::string_view lines, DeflateEnd end, std::string& out) override {
    // Every block starts from a fresh state: its bytes owe nothing to the blocks this
    // deflater made before. Blocks are far below 4 GiB: the counts fit zlib's 32 bits.
    if (deflateReset(&zs_) != Z_OK) throw std::bad_alloc();
    if (!before.empty() &&
        deflateSetDictionary(&zs_, reinterpret_cast<const Bytef*>(before.data()), static_cast<uInt>(before.size())) !=
            Z_OK) {
      throw std::bad_alloc();
    }
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(lines.data()));
    zs_.avail_in = static_cast<uInt>(lines.size());
    // A sync flush ends a block that more follow on a byte boundary, not as the last.
    const int flush = end == DeflateEnd::kMember ? Z_FINISH : Z_SYNC_FLUSH;
    std::array<unsigned char, kOutputStep> room;
    for (;;) {
      zs_.next_out = room.data();
      zs_.avail_out = static_cast<uInt>(room.size());
      const int status = ::deflate(&zs_, flush);
      out.append(reinterpret_cast<const char*>(room.data()), room.size() - zs_.avail_out);
      if (status == Z_STREAM_END) break;
      if (status != Z_OK && status != Z_BUF_ERROR) throw std::bad_alloc();  // only memory can fail here
      // Room left over: all input is taken, and the sync flush is complete.
      if (end != DeflateEnd::kMember && zs_.avail_in == 0 && zs_.avail_out != 0) break;
    }
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(lines.data()), static_cast<uInt>(lines.size())));
  }

 private:
  z_stream zs_{};
};

void appendLittleEndian(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xffU));
}

}  // namespace

std::unique_ptr<GzipDeflater> makeGzipDeflater() { return std::make_unique<ZlibDeflater>(); }

GzipMemberSink::GzipMemberSink(LineSink& file, bool deflateAside)
    : file_(file), crc_(static_cast<std::uint32_t>(crc32(0, nullptr, 0))) {
  deflaters_[0] = makeGzipDeflater();
  block_.reserve(kReachBack + kBlockSize);
  // Without a thread (a limit on threads), the writer deflates, to the same bytes.
  aside_ = deflateAside;
  startDeflater();
}

GzipMemberSink::~GzipMemberSink() { stop(); }

// One more deflating thread, with its deflater and the rooms of one more block on its
// way, made here so that the deflating threads make no memory of their own. False when
// no more can be had; once the system has refused a thread or its memory, the threads
// there go on alone.
bool GzipMemberSink::startDeflater() {
  const std::size_t next = threadsStarted_;
  if (!aside_ || next == kMostDeflaters) return false;
  aside_ = false;  // until this one has started
  try {
    if (!deflaters_[next]) deflaters_[next] = makeGzipDeflater();
    std::string compressed;
    compressed.reserve(kCompressedRoom);
    std::string lines;
    if (next > 0) lines.reserve(kReachBack + kBlockSize);
    const std::lock_guard<std::mutex> lock(mutex_);
    compressedRooms_.push_back(std::move(compressed));
    if (next == 0) compressedRooms_.emplace_back().reserve(kCompressedRoom);
    if (next > 0) lineRooms_.push_back(std::move(lines));
  } catch (const std::bad_alloc&) {
    if (next == 0) throw;  // the writer's own deflater: the sink cannot go without it
    return false;          // a limit on memory: the threads there go on alone
  }
  GzipDeflater& deflater = *deflaters_[next];
  if (!startThread(threads_[next], [this, &deflater] { this->deflateAside(deflater); })) return false;
  aside_ = true;
  const std::lock_guard<std::mutex> lock(mutex_);
  threadsStarted_ = next + 1;
  return true;
}

void GzipMemberSink::stop() noexcept {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (Thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void GzipMemberSink::holdUncheckedIn(std::unique_ptr<HeldBytes> unchecked) { unchecked_ = std::move(unchecked); }

void GzipMemberSink::write(std::string_view lines) {
  if (holding_) return unchecked_->append(lines);
  addToBlocks(lines);
}

void GzipMemberSink::uncheckedFromHere() {
  if (unchecked_) holding_ = true;
}

// The lines held go on into the blocks, in the order they came.
void GzipMemberSink::checkedSoFar() {
  if (!holding_) return;
  holding_ = false;
  // A member's days held come out all at once, not faster than lines come: they start no
  // deflating thread, which would only hold memory.
  releasing_ = true;
  try {
    unchecked_->release([this](std::string_view piece) { addToBlocks(piece); });
  } catch (...) {
    releasing_ = false;
    throw;
  }
  releasing_ = false;
}

void GzipMemberSink::addToBlocks(std::string_view lines) {
  if (!lines.empty()) anyLine_ = true;
  while (!lines.empty()) {
    const std::size_t take = std::min(lines.size(), kBlockSize - (block_.size() - before_));
    block_.append(lines.substr(0, take));
    lines.remove_prefix(take);
    if (block_.size() - before_ == kBlockSize) handOver(DeflateEnd::kMore);
  }
}

// The header before the member's first block, the trailer after its last.
void GzipMemberSink::writeBlock(const Block& block) {
  if (!headerWritten_) {
    headerWritten_ = true;
    file_.write(std::string_view(reinterpret_cast<const char*>(kGzipHeader.data()), kGzipHeader.size()));
  }
  crc_ = static_cast<std::uint32_t>(crc32_combine(crc_, block.crc, static_cast<z_off_t>(block.lines)));
  length_ += block.lines;
  if (block.end != DeflateEnd::kMember) return file_.write(block.bytes);
  std::string trailer;
  appendLittleEndian(trailer, crc_);
  appendLittleEndian(trailer, static_cast<std::uint32_t>(length_));  // the length modulo 2^32
  file_.write(block.bytes);
  file_.write(trailer);
}

// The block being filled goes to a deflating thread, or is deflated here without one;
// the compressed bytes made meanwhile go to the file, in the blocks' order. The next
// block begins with this one's last lines, which it may refer back to.
void GzipMemberSink::handOver(DeflateEnd end) {
  Block block;
  block.before = before_;
  block.lines = block_.size() - before_;
  block.number = handedOver_++;
  block.end = end;
  const std::size_t keep = std::min(kReachBack, block.lines);
  if (threadsStarted_ == 0) {
    Block done = block;
    done.crc = deflaters_[0]->deflate(std::string_view(block_).substr(0, before_),
                                      std::string_view(block_).substr(before_), end, done.bytes);
    writeBlock(done);
    block_.erase(0, block_.size() - keep);
    before_ = keep;
    return;
  }
  writeDeflated(false);
  for (;;) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
    if (inFlight_ < threadsStarted_) break;
    // The threads there are all behind: one more, unless this is the member's last block.
    if (end == DeflateEnd::kMore && !releasing_ && threadsStarted_ < kMostDeflaters) {
      lock.unlock();
      if (startDeflater()) continue;
      lock.lock();
    }
    changed_.wait(lock, [this] {
      return inFlight_ < threadsStarted_ || failure_ ||
             (!deflated_.empty() && deflated_.front().number == nextToWrite_);
    });
    lock.unlock();
    writeDeflated(false);
  }
  std::string next;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!lineRooms_.empty()) {
      next = std::move(lineRooms_.back());
      lineRooms_.pop_back();
    }
  }
  next.clear();
  next.reserve(kReachBack + kBlockSize);
  next.append(block_, block_.size() - keep, keep);
  block.bytes = std::exchange(block_, std::move(next));
  before_ = keep;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    toDeflate_.push_back(std::move(block));
    ++inFlight_;
  }
  changed_.notify_all();
}

void GzipMemberSink::writeDeflated(bool waitForAll) {
  std::deque<Block> ready;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (waitForAll) changed_.wait(lock, [this] { return deflated_.size() == inFlight_ || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    while (!deflated_.empty() && deflated_.front().number == nextToWrite_) {
      ready.push_back(std::move(deflated_.front()));
      deflated_.pop_front();
      ++nextToWrite_;
    }
  }
  if (ready.empty()) return;
  for (const Block& block : ready) writeBlock(block);
  // Their rooms go back for the blocks to come, as the lines' rooms do.
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    inFlight_ -= ready.size();
    for (Block& block : ready) {
      if (compressedRooms_.size() > threadsStarted_) break;
      compressedRooms_.push_back(std::move(block.bytes));
    }
  }
  changed_.notify_all();
}

void GzipMemberSink::deflateAside(GzipDeflater& deflater) {
  for (;;) {
    Block block;
    Block done;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || !toDeflate_.empty(); });
      if (stopping_) return;
      block = std::move(toDeflate_.front());
      toDeflate_.pop_front();
      if (!compressedRooms_.empty()) {
        done.bytes = std::move(compressedRooms_.back());
        compressedRooms_.pop_back();
      }
    }
    done.bytes.clear();
    done.before = block.before;
    done.lines = block.lines;
    done.number = block.number;
    done.end = block.end;
    std::exception_ptr failure;
    try {
      done.crc = deflater.deflate(std::string_view(block.bytes).substr(0, block.before),
                                  std::string_view(block.bytes).substr(block.before), block.end, done.bytes);
    } catch (...) {
      failure = std::current_exception();  // memory: the writer reports it
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (failure) {
        failure_ = failure;
      } else {
        auto at = deflated_.end();
        while (at != deflated_.begin() && std::prev(at)->number > done.number) --at;
        deflated_.insert(at, std::move(done));
      }
      // The lines' room goes back to the writer for a block to come: blocks of lines are
      // as many as are on their way, not one more for each block deflated meanwhile.
      if (lineRooms_.size() < threadsStarted_) lineRooms_.push_back(std::move(block.bytes));
    }
    changed_.notify_all();
  }
}

void GzipMemberSink::flush() {
  if (threadsStarted_ > 0) writeDeflated(true);
  file_.flush();
}

void GzipMemberSink::finish(bool evenEmpty) {
  checkedSoFar();
  ended_ = true;
  if (anyLine_ || evenEmpty) handOver(DeflateEnd::kMember);
  if (threadsStarted_ > 0) writeDeflated(true);
  stop();
  file_.flush();
}

void GzipMemberSink::cutShort() noexcept {
  holding_ = false;
  if (unchecked_) unchecked_->clear();
  if (unchecked_ && anyLine_ && !ended_) {
    ended_ = true;
    try {
      handOver(DeflateEnd::kSync);
      if (threadsStarted_ > 0) writeDeflated(true);
    } catch (...) {
      // Memory, or the file failing: the member stands as far as it was handed on.
    }
  }
  ended_ = true;
  stop();
}

}  // namespace tervale
