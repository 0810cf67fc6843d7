#include "io/gzip_inflater.h"

#include <cstdint>
#include <limits>
#include <new>

#include <zlib.h>

#if TERVALE_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace tervale {

namespace {

constexpr int kGzipWindowBits = 15 + 16;  // gzip wrapper only

// The libraries count bytes in 32 bits; the buffers handed to them are far smaller.
unsigned int narrow(std::size_t size) {
  return size > std::numeric_limits<unsigned int>::max() ? std::numeric_limits<unsigned int>::max()
                                                         : static_cast<unsigned int>(size);
}

class ZlibInflater final : public GzipInflater {
 public:
  ZlibInflater() {
    if (inflateInit2(&zs_, kGzipWindowBits) != Z_OK) throw std::bad_alloc();
  }
  ~ZlibInflater() override { inflateEnd(&zs_); }
  ZlibInflater(const ZlibInflater&) = delete;
  ZlibInflater& operator=(const ZlibInflater&) = delete;

  void startNextMember() override {
    if (inflateReset(&zs_) != Z_OK) throw std::bad_alloc();
  }
  void setInput(const unsigned char* data, std::size_t size) override {
    zs_.next_in = const_cast<Bytef*>(data);
    zs_.avail_in = narrow(size);
  }
  const unsigned char* inputAt() const override { return zs_.next_in; }
  std::size_t inputLeft() const override { return zs_.avail_in; }

  Outcome inflate(unsigned char* out, std::size_t capacity, std::size_t& written) override {
    zs_.next_out = out;
    zs_.avail_out = narrow(capacity);
    const int status = ::inflate(&zs_, Z_NO_FLUSH);
    written += narrow(capacity) - zs_.avail_out;
    switch (status) {
      case Z_STREAM_END:
        return Outcome::memberEnded;  // zlib has checked the CRC and the length
      case Z_OK:
      case Z_BUF_ERROR:  // no progress possible: more input is needed
        return Outcome::going;
      case Z_MEM_ERROR:
        throw std::bad_alloc();
      default:
        return Outcome::damaged;
    }
  }

 private:
  z_stream zs_{};
};

#if TERVALE_HAVE_ISAL
class IsalInflater final : public GzipInflater {
 public:
  IsalInflater() : state_(std::make_unique<inflate_state>()) { startNextMember(); }

  void startNextMember() override {
    // A reset keeps the input not taken yet: it belongs to the next member.
    unsigned char* const at = state_->next_in;
    const std::uint32_t left = state_->avail_in;
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_GZIP;  // header, CRC and length read and checked here
    state_->next_in = at;
    state_->avail_in = left;
    memberBytesTaken_ = 0;
  }
  void setInput(const unsigned char* data, std::size_t size) override {
    state_->next_in = const_cast<unsigned char*>(data);
    state_->avail_in = narrow(size);
  }
  const unsigned char* inputAt() const override { return state_->next_in; }
  std::size_t inputLeft() const override { return state_->avail_in; }

  Outcome inflate(unsigned char* out, std::size_t capacity, std::size_t& written) override {
    if (reservedFlagsSet()) return Outcome::damaged;
    state_->next_out = out;
    state_->avail_out = narrow(capacity);
    const std::uint32_t inputBefore = state_->avail_in;
    const int status = isal_inflate(state_.get());
    written += narrow(capacity) - state_->avail_out;
    memberBytesTaken_ += inputBefore - state_->avail_in;
    if (status != ISAL_DECOMP_OK && status != ISAL_END_INPUT) return Outcome::damaged;
    return state_->block_state == ISAL_BLOCK_FINISH ? Outcome::memberEnded : Outcome::going;
  }

 private:
  // The header's flag byte, the member's fourth, with one of its three reserved bits set:
  // damage, which zlib reports and ISA-L lets pass.
  bool reservedFlagsSet() const {
    constexpr std::size_t kFlagByte = 3;
    constexpr unsigned char kReservedFlags = 0xe0;
    if (memberBytesTaken_ > kFlagByte || kFlagByte - memberBytesTaken_ >= state_->avail_in) return false;
    return (state_->next_in[kFlagByte - memberBytesTaken_] & kReservedFlags) != 0;
  }

  std::unique_ptr<inflate_state> state_;  // large: tables and a window
  std::size_t memberBytesTaken_ = 0;      // input bytes of the current member taken so far
};
#endif

}  // namespace

bool inflaterBuiltIn(InflaterKind kind) {
  return kind == InflaterKind::zlib || TERVALE_HAVE_ISAL;
}

InflaterKind defaultInflater() {
  return TERVALE_HAVE_ISAL ? InflaterKind::isal : InflaterKind::zlib;
}

const char* inflaterName(InflaterKind kind) {
  return kind == InflaterKind::isal ? "isal" : "zlib";
}

std::unique_ptr<GzipInflater> makeGzipInflater(InflaterKind kind) {
#if TERVALE_HAVE_ISAL
  if (kind == InflaterKind::isal) return std::make_unique<IsalInflater>();
#endif
  (void)kind;
  return std::make_unique<ZlibInflater>();
}

}  // namespace tervale
