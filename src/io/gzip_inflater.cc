#include "io/gzip_inflater.h"

#include <string>

#include "io/run_failure.h"

#if TERVALE_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#else
#include <zlib.h>
#endif

namespace tervale {

#if TERVALE_HAVE_ISAL

namespace {

// The words zlib uses for the same faults, so that a message reads the same either way.
const char* describeDamage(int status) {
  switch (status) {
    case ISAL_INVALID_BLOCK: return "invalid block type";
    case ISAL_INVALID_SYMBOL: return "invalid code";
    case ISAL_INVALID_LOOKBACK: return "invalid distance too far back";
    case ISAL_INVALID_WRAPPER: return "incorrect header check";
    case ISAL_UNSUPPORTED_METHOD: return "unknown compression method";
    case ISAL_INCORRECT_CHECKSUM: return "incorrect data check";
    default: return nullptr;
  }
}

}  // namespace

struct GzipInflater::State {
  inflate_state stream{};
  const char* damage = nullptr;
};

GzipInflater::GzipInflater(const std::string&) : state_(std::make_unique<State>()) {
  isal_inflate_init(&state_->stream);
  state_->stream.crc_flag = ISAL_GZIP;  // header read, CRC and length checked
}

GzipInflater::~GzipInflater() = default;

void GzipInflater::setInput(const char* data, std::size_t size) {
  state_->stream.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(data));
  state_->stream.avail_in = static_cast<uint32_t>(size);
}

std::size_t GzipInflater::inputLeft() const { return state_->stream.avail_in; }
const char* GzipInflater::nextInput() const { return reinterpret_cast<const char*>(state_->stream.next_in); }

GzipInflater::Status GzipInflater::inflate(char*& out, std::size_t& room) {
  inflate_state& stream = state_->stream;
  stream.next_out = reinterpret_cast<uint8_t*>(out);
  stream.avail_out = static_cast<uint32_t>(room);
  const int status = isal_inflate(&stream);
  const std::size_t written = room - stream.avail_out;
  out += written;
  room -= written;
  if (status < 0) {
    state_->damage = describeDamage(status);
    return Status::kDamaged;
  }
  return stream.block_state == ISAL_BLOCK_FINISH ? Status::kMemberEnd : Status::kGoingOn;
}

void GzipInflater::restart() {
  const uint8_t* in = state_->stream.next_in;
  const uint32_t left = state_->stream.avail_in;
  isal_inflate_reset(&state_->stream);
  state_->stream.crc_flag = ISAL_GZIP;
  state_->stream.next_in = const_cast<uint8_t*>(in);
  state_->stream.avail_in = left;
}

const char* GzipInflater::damage() const { return state_->damage; }

#else

namespace {
constexpr int kGzipWindowBits = 15 + 16;  // gzip wrapper only
}

struct GzipInflater::State {
  z_stream stream{};
};

GzipInflater::GzipInflater(const std::string& name) : state_(std::make_unique<State>()) {
  if (inflateInit2(&state_->stream, kGzipWindowBits) != Z_OK) {
    std::string message = name + ": cannot start decompression";
    if (state_->stream.msg != nullptr) message += std::string(" (") + state_->stream.msg + ")";
    failRun(message);
  }
}

GzipInflater::~GzipInflater() { inflateEnd(&state_->stream); }

void GzipInflater::setInput(const char* data, std::size_t size) {
  state_->stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  state_->stream.avail_in = static_cast<uInt>(size);
}

std::size_t GzipInflater::inputLeft() const { return state_->stream.avail_in; }
const char* GzipInflater::nextInput() const { return reinterpret_cast<const char*>(state_->stream.next_in); }

GzipInflater::Status GzipInflater::inflate(char*& out, std::size_t& room) {
  z_stream& stream = state_->stream;
  stream.next_out = reinterpret_cast<Bytef*>(out);
  stream.avail_out = static_cast<uInt>(room);
  const int status = ::inflate(&stream, Z_NO_FLUSH);
  const std::size_t written = room - stream.avail_out;
  out += written;
  room -= written;
  if (status == Z_STREAM_END) return Status::kMemberEnd;  // the CRC and length checked
  if (status != Z_OK && status != Z_BUF_ERROR) return Status::kDamaged;
  return Status::kGoingOn;
}

void GzipInflater::restart() { inflateReset(&state_->stream); }

const char* GzipInflater::damage() const { return state_->stream.msg; }

#endif

}  // namespace tervale
