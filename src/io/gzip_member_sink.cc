#include "io/gzip_member_sink.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <utility>

#include <zlib.h>

#if TERVALE_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include "io/thread_start.h"

namespace tervale {

namespace {

// The fastest level of each library: daily lines compress well at any level (about five
// to one), and a run over all cores makes lines faster than zlib's default level takes
// them.
constexpr int kZlibLevel = 1;
constexpr int kGzipWindowBits = 15 + 16;  // gzip wrapper
constexpr int kZlibMemoryLevel = 8;
constexpr std::size_t kOutputStep = std::size_t{1} << 16;  // room the libraries deflate into at a time

class ZlibDeflater final : public GzipDeflater {
 public:
  ZlibDeflater() {
    if (deflateInit2(&zs_, kZlibLevel, Z_DEFLATED, kGzipWindowBits, kZlibMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::bad_alloc();
    }
  }
  ~ZlibDeflater() override { deflateEnd(&zs_); }
  ZlibDeflater(const ZlibDeflater&) = delete;
  ZlibDeflater& operator=(const ZlibDeflater&) = delete;

  void deflate(std::string_view input, DeflateEnd end, std::string& out) override {
    // Blocks are far below 4 GiB: the count fits zlib's 32 bits.
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    zs_.avail_in = static_cast<uInt>(input.size());
    const int flush = end == DeflateEnd::kMember ? Z_FINISH : end == DeflateEnd::kSync ? Z_SYNC_FLUSH : Z_NO_FLUSH;
    std::array<unsigned char, kOutputStep> room;
    for (;;) {
      zs_.next_out = room.data();
      zs_.avail_out = static_cast<uInt>(room.size());
      const int status = ::deflate(&zs_, flush);
      out.append(reinterpret_cast<const char*>(room.data()), room.size() - zs_.avail_out);
      if (status == Z_STREAM_END) return;
      if (status != Z_OK && status != Z_BUF_ERROR) throw std::bad_alloc();  // only memory can fail here
      // Room left over: all input is taken, and a sync flush is complete.
      if (end != DeflateEnd::kMember && zs_.avail_in == 0 && zs_.avail_out != 0) return;
    }
  }

 private:
  z_stream zs_{};
};

#if TERVALE_HAVE_ISAL
class IsalDeflater final : public GzipDeflater {
 public:
  IsalDeflater()
      : stream_(std::make_unique<isal_zstream>()), levelBuffer_(std::make_unique<std::uint8_t[]>(kLevelBufferSize)) {
    isal_deflate_init(stream_.get());
    stream_->level = 1;
    stream_->level_buf = levelBuffer_.get();
    stream_->level_buf_size = kLevelBufferSize;
    stream_->gzip_flag = IGZIP_GZIP;  // a plain header (no name, no time) and the trailer
  }

  void deflate(std::string_view input, DeflateEnd end, std::string& out) override {
    const bool last = end == DeflateEnd::kMember;
    stream_->next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(input.data()));
    stream_->avail_in = static_cast<std::uint32_t>(input.size());
    stream_->end_of_stream = last ? 1 : 0;
    stream_->flush = end == DeflateEnd::kSync ? SYNC_FLUSH : NO_FLUSH;
    std::array<std::uint8_t, kOutputStep> room;
    for (;;) {
      stream_->next_out = room.data();
      stream_->avail_out = static_cast<std::uint32_t>(room.size());
      if (isal_deflate(stream_.get()) != COMP_OK) throw std::bad_alloc();  // the settings above are valid
      out.append(reinterpret_cast<const char*>(room.data()), room.size() - stream_->avail_out);
      // Room left over: all input is taken, and after a sync flush, buffered input included.
      if (last ? stream_->internal_state.state == ZSTATE_END : stream_->avail_in == 0 && stream_->avail_out != 0) {
        return;
      }
    }
  }

 private:
  static constexpr std::uint32_t kLevelBufferSize = ISAL_DEF_LVL1_DEFAULT;
  std::unique_ptr<isal_zstream> stream_;  // large: it holds the history
  std::unique_ptr<std::uint8_t[]> levelBuffer_;
};
#endif

}  // namespace

std::unique_ptr<GzipDeflater> makeGzipDeflater(InflaterKind library) {
#if TERVALE_HAVE_ISAL
  if (library == InflaterKind::isal) return std::make_unique<IsalDeflater>();
#endif
  (void)library;
  return std::make_unique<ZlibDeflater>();
}

GzipMemberSink::GzipMemberSink(LineSink& file, InflaterKind library, bool deflateAside)
    : file_(file), deflater_(makeGzipDeflater(library)) {
  block_.reserve(kBlockSize);
  // Without a thread (a limit on threads), the writer deflates, to the same bytes.
  if (deflateAside && startThread(thread_, [this] { this->deflateAside(); })) {
    // The rooms the compressed bytes of the blocks on their way are deflated into, made
    // here so that the deflating thread makes no memory of its own.
    const std::lock_guard<std::mutex> lock(mutex_);
    compressedRooms_.resize(kBlocksAhead + 1);
    for (std::string& room : compressedRooms_) room.reserve(kCompressedRoom);
  }
}

GzipMemberSink::~GzipMemberSink() { stop(); }

void GzipMemberSink::stop() noexcept {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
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
  unchecked_->release([this](std::string_view piece) { addToBlocks(piece); });
}

void GzipMemberSink::addToBlocks(std::string_view lines) {
  if (!lines.empty()) anyLine_ = true;
  while (!lines.empty()) {
    const std::size_t take = std::min(lines.size(), kBlockSize - block_.size());
    block_.append(lines.substr(0, take));
    lines.remove_prefix(take);
    if (block_.size() == kBlockSize) handOver(DeflateEnd::kMore);
  }
}

// The block being filled goes to the deflating thread, or is deflated here without one;
// the compressed bytes made meanwhile go to the file.
void GzipMemberSink::handOver(DeflateEnd end) {
  if (!thread_.joinable()) {
    std::string compressed;
    deflater_->deflate(block_, end, compressed);
    block_.clear();
    file_.write(compressed);
    return;
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Blocks queued or being deflated; those deflated are written just below.
    changed_.wait(lock, [this] { return inFlight_ - deflated_.size() < kBlocksAhead || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    toDeflate_.push_back({std::move(block_), end});
    ++inFlight_;
    block_ = std::exchange(spare_, std::string());
  }
  changed_.notify_all();
  block_.clear();
  block_.reserve(kBlockSize);
  writeDeflated(false);
}

void GzipMemberSink::writeDeflated(bool waitForAll) {
  std::deque<Block> ready;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (waitForAll) changed_.wait(lock, [this] { return deflated_.size() == inFlight_ || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    ready.swap(deflated_);
    inFlight_ -= ready.size();
  }
  changed_.notify_all();
  if (ready.empty()) return;
  for (const Block& block : ready) file_.write(block.bytes);
  // Their rooms go back for the blocks to come, as the lines' rooms do.
  const std::lock_guard<std::mutex> lock(mutex_);
  for (Block& block : ready) {
    if (compressedRooms_.size() > kBlocksAhead) break;
    compressedRooms_.push_back(std::move(block.bytes));
  }
}

void GzipMemberSink::deflateAside() {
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
    done.end = block.end;
    std::exception_ptr failure;
    try {
      deflater_->deflate(block.bytes, block.end, done.bytes);
    } catch (...) {
      failure = std::current_exception();  // memory: the writer reports it
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (failure) {
        failure_ = failure;
      } else {
        deflated_.push_back(std::move(done));
      }
      // The lines' room goes back to the writer for its next block: blocks of lines are
      // as many as are on their way, not one more for each block deflated meanwhile.
      if (spare_.capacity() == 0) spare_ = std::move(block.bytes);
    }
    changed_.notify_all();
    // A sync flush comes only from cutShort(), after which nothing is deflated.
    if (block.end != DeflateEnd::kMore || failure) return;
  }
}

void GzipMemberSink::flush() {
  if (thread_.joinable()) writeDeflated(true);
  file_.flush();
}

void GzipMemberSink::finish(bool evenEmpty) {
  checkedSoFar();
  ended_ = true;
  if (anyLine_ || evenEmpty) handOver(DeflateEnd::kMember);
  if (thread_.joinable()) writeDeflated(true);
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
      if (thread_.joinable()) writeDeflated(true);
    } catch (...) {
      // Memory, or the file failing: the member stands as far as it was handed on.
    }
  }
  ended_ = true;
  stop();
}

}  // namespace tervale
