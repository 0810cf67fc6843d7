/*
 * Turns a path or standard input into a stream of plain bytes, inflating gzip data on the way. The
 * constructor reads the first block to decide between the two modes, and that block stays in
 * pending_ as the first data read() serves. In plain mode read() drains pending_ and then goes to
 * the descriptor directly. In compressed mode pending_ is the input buffer of zs_, refilled
 * whenever inflate has used it up. A return of 0 from read() for a nonzero capacity means the end
 * of the input.
 */
#include "run/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "run/run_error.h"

namespace tervale {

namespace {
constexpr std::size_t kCompressedBlock = std::size_t{1} << 18;
constexpr unsigned char kGzipMagic0 = 0x1f;
constexpr unsigned char kGzipMagic1 = 0x8b;
constexpr int kGzipWindowBits = 15 + 16;  // gzip wrapper only
}  // namespace

InputFile::InputFile(const std::string& path) : name_(path == "-" ? "standard input" : path) {
  if (path == "-") {
    fd_ = STDIN_FILENO;
  } else {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) failRun(name_ + ": cannot open input file: " + std::strerror(errno));
    ownsFd_ = true;
  }
  struct stat info {};
  if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) sizeOnDisk_ = info.st_size;

  // Look at the first bytes: two magic bytes mark a compressed file.
  pending_.resize(kCompressedBlock);
  std::size_t have = 0;
  // A pipe may deliver a single byte at a time, so one read is not enough to see both magic bytes.
  // An input of zero or one byte ends the loop early and counts as plain.
  while (have < 2) {
    const std::size_t n = readRaw(pending_.data() + have, pending_.size() - have);
    if (n == 0) break;
    have += n;
  }
  pending_.resize(have);
  compressed_ = have >= 2 && static_cast<unsigned char>(pending_[0]) == kGzipMagic0 &&
                static_cast<unsigned char>(pending_[1]) == kGzipMagic1;
  if (compressed_) {
    if (inflateInit2(&zs_, kGzipWindowBits) != Z_OK) failCompressed("cannot start decompression");
    zsInitialised_ = true;
    zs_.next_in = reinterpret_cast<Bytef*>(pending_.data());
    zs_.avail_in = static_cast<uInt>(pending_.size());
  }
}

InputFile::~InputFile() {
  if (zsInitialised_) inflateEnd(&zs_);
  if (ownsFd_) ::close(fd_);
}

std::size_t InputFile::readRaw(char* buffer, std::size_t capacity) {
  // The end is remembered because a terminal could wait for more input if read again after
  // reporting it.
  if (rawAtEnd_) return 0;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, capacity);
    if (n > 0) {
      bytesTaken_ += n;
      return static_cast<std::size_t>(n);
    }
    if (n == 0) {
      rawAtEnd_ = true;
      return 0;
    }
    if (errno == EINTR) continue;
    failRun(name_ + ": cannot read input file: " + std::strerror(errno));
  }
}

void InputFile::failCompressed(const char* what) {
  std::string message = name_ + ": " + what;
  if (zs_.msg != nullptr) message += std::string(" (") + zs_.msg + ")";
  failRun(message);
}

bool InputFile::refillCompressed() {
  pending_.resize(kCompressedBlock);
  const std::size_t n = readRaw(pending_.data(), pending_.size());
  pending_.resize(n);
  zs_.next_in = reinterpret_cast<Bytef*>(pending_.data());
  zs_.avail_in = static_cast<uInt>(n);
  return n > 0;
}

std::size_t InputFile::inflateInto(char* buffer, std::size_t capacity) {
  zs_.next_out = reinterpret_cast<Bytef*>(buffer);
  zs_.avail_out = static_cast<uInt>(capacity);
  // Runs until at least one byte comes out, since returning 0 would tell the caller the input had
  // ended; a member that inflates to nothing just leads on to the next.
  while (zs_.avail_out == capacity) {
    if (streamEnded_) {
      // Another member may follow; anything else after a member is damage.
      if (zs_.avail_in == 0 && !refillCompressed()) return 0;
      if (zs_.avail_in < 2 && !rawAtEnd_) {
        // Keep reading until the next member's magic bytes can be seen.
        std::vector<char> rest(zs_.next_in, zs_.next_in + zs_.avail_in);
        refillCompressed();
        rest.insert(rest.end(), pending_.begin(), pending_.end());
        pending_.swap(rest);
        zs_.next_in = reinterpret_cast<Bytef*>(pending_.data());
        zs_.avail_in = static_cast<uInt>(pending_.size());
      }
      if (zs_.avail_in < 2 || zs_.next_in[0] != kGzipMagic0 || zs_.next_in[1] != kGzipMagic1) {
        failCompressed("data after the end of the compressed stream");
      }
      if (inflateReset(&zs_) != Z_OK) failCompressed("cannot restart decompression");
      streamEnded_ = false;
    }
    if (zs_.avail_in == 0 && !refillCompressed()) failCompressed("compressed data ends too early");
    const int status = inflate(&zs_, Z_NO_FLUSH);
    if (status == Z_STREAM_END) {
      streamEnded_ = true;
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
      failCompressed("damaged compressed data");
    }
  }
  return capacity - zs_.avail_out;
}

std::size_t InputFile::read(char* buffer, std::size_t capacity) {
  if (capacity == 0) return 0;
  // zlib counts output space in a uInt, so an uncapped request of 4 GiB would become 0 where that
  // is 32 bits wide.
  if (compressed_) return inflateInto(buffer, capacity > (1u << 30) ? (1u << 30) : capacity);
  if (pendingAt_ < pending_.size()) {
    const std::size_t n = std::min(capacity, pending_.size() - pendingAt_);
    std::memcpy(buffer, pending_.data() + pendingAt_, n);
    pendingAt_ += n;
    if (pendingAt_ == pending_.size()) {
      pending_.clear();
      pending_.shrink_to_fit();
      pendingAt_ = 0;
    }
    return n;
  }
  return readRaw(buffer, capacity);
}

}  // namespace tervale
