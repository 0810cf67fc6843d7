#include "io/input_file.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "io/interruption.h"
#include "io/run_failure.h"
#include "io/thread_start.h"

namespace tervale {

namespace {
constexpr std::size_t kCompressedBlock = std::size_t{1} << 17;
constexpr unsigned char kGzipMagic0 = 0x1f;
constexpr unsigned char kGzipMagic1 = 0x8b;
constexpr std::size_t kInflatedBlock = std::size_t{1} << 18;
// Inflated blocks of a file inflated on its own thread (1.5 MiB): the one being read,
// one being inflated, and enough beside them that the reader seldom waits. More only
// touch more pages: 16 made one loop over many gzip files no faster and its resident
// memory 3 MB larger.
constexpr int kBlocksAhead = 6;
constexpr auto kWaitSlice = std::chrono::milliseconds(100);
}  // namespace

const char* otherCompressor(const unsigned char* head, std::size_t size) {
  struct Magic {
    const char* compressor;
    unsigned char bytes[6];
    std::size_t size;
  };
  static constexpr Magic kMagics[] = {
      {"xz", {0xFD, '7', 'z', 'X', 'Z', 0x00}, 6},
      {"zstd", {0x28, 0xB5, 0x2F, 0xFD}, 4},
      {"bzip2", {'B', 'Z', 'h'}, 3},
  };
  for (const Magic& magic : kMagics) {
    if (size < magic.size || std::memcmp(head, magic.bytes, magic.size) != 0) continue;
    // A bzip2 header goes on with its block size, a digit 1-9.
    if (magic.bytes[0] == 'B' && (size < 4 || head[3] < '1' || head[3] > '9')) continue;
    return magic.compressor;
  }
  return nullptr;
}

std::string compressedWithMessage(const std::string& name, const char* compressor, bool standardInput) {
  std::string message = name;
  message.append(": compressed with ").append(compressor).append(": decompress it first (");
  message.append(compressor).append(" -dc");
  if (!standardInput) {
    // The path in the suggested command is quoted for the shell when it needs it.
    message.push_back(' ');
    const bool plain = name.find_first_not_of(
                           "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._/+-") == std::string::npos;
    if (plain) {
      message.append(name);
    } else {
      message.push_back('\'');
      for (const char c : name) {
        if (c == '\'') {
          message.append("'\\''");
        } else {
          message.push_back(c);
        }
      }
      message.push_back('\'');
    }
  }
  message.append(" | tervale-daily -)");
  return message;
}

InputFile::Pages InputFile::mapPages(std::size_t size) { return Pages(takePages(size), Unmap{size}); }

void InputFile::Unmap::operator()(char* pages) const { letGoOfPages(pages, size); }

InputFile::InputFile(const std::string& path) : InputFile(path, true) {}

InputFile::InputFile(const std::string& path, bool inflateOnItsThread)
    : InputFile(path == "-" ? std::make_unique<FileSource>(STDIN_FILENO, "standard input")
                            : std::make_unique<FileSource>(path),
                true, path == "-", defaultInflater(), inflateOnItsThread) {}

InputFile::InputFile(std::unique_ptr<FileSource> raw, bool refuseOtherCompressors, bool standardInput,
                     InflaterKind inflater, bool inflateOnItsThread)
    : raw_(std::move(raw)) {
  raw_->setStopRequest(&stopRequested_);
  // Look at the first bytes: two magic bytes mark a gzip file, up to six another kind.
  constexpr std::size_t kMagicBytes = 6;
  block_ = mapPages(kCompressedBlock);
  while (blockEnd_ < (refuseOtherCompressors ? kMagicBytes : 2)) {
    const std::size_t n = readRaw(block_.get() + blockEnd_, kCompressedBlock - blockEnd_);
    if (n == 0) break;
    blockEnd_ += n;
  }
  if (refuseOtherCompressors) {
    const char* compressor = otherCompressor(reinterpret_cast<const unsigned char*>(block_.get()), blockEnd_);
    if (compressor != nullptr) failRun(compressedWithMessage(name(), compressor, standardInput));
  }
  compressed_ = blockEnd_ >= 2 && static_cast<unsigned char>(block_.get()[0]) == kGzipMagic0 &&
                static_cast<unsigned char>(block_.get()[1]) == kGzipMagic1;
  if (compressed_) {
    try {
      gzip_ = makeGzipInflater(inflater);
    } catch (const std::bad_alloc&) {
      throw MachineLimit(name() + ": cannot start decompression: out of memory");
    }
    gzip_->setInput(reinterpret_cast<const unsigned char*>(block_.get()), blockEnd_);
    // Inflated by read() itself, two blocks are enough: the one being read, and one to
    // inflate into (also to check the rest of a member while the one read is held).
    for (int i = inflateOnItsThread ? kBlocksAhead : 2; i > 0; --i) {
      emptyBlocks_.push_back(Block{mapPages(kInflatedBlock), 0});
    }
    // With no thread to be had (or none asked for), the reader inflates each block as it
    // needs it: the same blocks, so the same bytes and the same failures at the same
    // places.
    inflatingHere_ = !inflateOnItsThread || !startThread(inflatingThread_, [this] { inflateAhead(); });
  }
}

InputFile::~InputFile() {
  if (inflatingThread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    stopRequested_.store(true, std::memory_order_relaxed);
    changed_.notify_all();
    inflatingThread_.join();
  }
}

void InputFile::releaseAtEnd() {
  if (compressed_) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!inflatingHere_ || !inflatingEnded_ || inflateFailure_) return;
  } else if (!rawAtEnd_) {
    return;
  }
  raw_->releaseAtEnd();
}

std::size_t InputFile::readRaw(char* buffer, std::size_t capacity) {
  if (rawAtEnd_) return 0;
  const std::size_t n = raw_->read(buffer, capacity);
  rawAtEnd_ = n == 0;
  bytesTaken_.fetch_add(static_cast<long long>(n), std::memory_order_relaxed);
  return n;
}

// The messages name what was found in the file's own words, never an inflater's, so
// that they are the same whichever library inflated it.
void InputFile::failCompressed(const char* what) { failRun(name() + ": " + what); }

// Inflating found the data of the current member damaged, or cut short.
void InputFile::failDamaged(const char* what) {
  failureIsDamage_ = true;
  failRun(name() + ": compressed data is damaged in member " + std::to_string(member_) + " (" + what + ")");
}

bool InputFile::refillCompressed() {
  // Keep what inflate has not taken yet at the front, then read after it.
  const std::size_t left = gzip_->inputLeft();
  if (left > 0) std::memmove(block_.get(), gzip_->inputAt(), left);
  const std::size_t n = readRaw(block_.get() + left, kCompressedBlock - left);
  gzip_->setInput(reinterpret_cast<const unsigned char*>(block_.get()), left + n);
  return n > 0;
}

// Fills `buffer` with the next kInflatedBlock bytes of the current member, or fewer
// where the member ends; begins the next member when the current one has ended. 0: the
// file has ended.
std::size_t InputFile::inflateBlock(char* buffer) {
  auto* const out = reinterpret_cast<unsigned char*>(buffer);
  std::size_t filled = 0;
  for (;;) {
    if (memberEnded_) {
      if (filled > 0) return filled;  // the bytes of a block belong to one member
      // Another member may follow; anything else after a member is damage.
      while (gzip_->inputLeft() < 2 && refillCompressed()) {
      }
      const unsigned char* next = gzip_->inputAt();
      if (gzip_->inputLeft() == 0) return 0;
      if (gzip_->inputLeft() < 2 || next[0] != kGzipMagic0 || next[1] != kGzipMagic1) {
        failCompressed("data after the end of the compressed stream");
      }
      gzip_->startNextMember();
      memberEnded_ = false;
      ++member_;
    }
    if (filled == kInflatedBlock) return filled;
    if (gzip_->inputLeft() == 0 && !refillCompressed()) failDamaged("it is cut short");
    switch (gzip_->inflate(out + filled, kInflatedBlock - filled, filled)) {
      case GzipInflater::Outcome::memberEnded:
        memberEnded_ = true;  // the CRC and length of the member have been checked
        break;
      case GzipInflater::Outcome::damaged:
        failDamaged("it cannot be inflated");
      case GzipInflater::Outcome::going:
        break;
    }
  }
}

void InputFile::inflateAhead() {
  for (;;) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return stopping_ || !emptyBlocks_.empty(); });
    if (stopping_ || !inflateNext(lock)) return;
  }
}

// Inflates the next block into an empty one and hands it over, or ends inflating at the
// end of the file or at a failure; `lock` is let go meanwhile. False once ended.
bool InputFile::inflateNext(std::unique_lock<std::mutex>& lock) {
  Block block = std::move(emptyBlocks_.back());
  emptyBlocks_.pop_back();
  lock.unlock();
  std::exception_ptr failure;
  try {
    block.size = inflateBlock(block.data.get());
    block.member = member_;
  } catch (...) {
    failure = std::current_exception();
    block.size = 0;
  }
  const bool ended = block.size == 0;
  const int checked = memberEnded_ ? member_ : member_ - 1;
  lock.lock();
  membersChecked_ = checked;
  bool handedOver = false;
  if (!ended) {
    try {
      inflated_.push_back(std::move(block));
      handedOver = true;
    } catch (const std::bad_alloc&) {
      failure = std::current_exception();  // the reader fails after the blocks before it
    }
  }
  if (!handedOver) {
    inflatingEnded_ = true;
    inflateFailure_ = failure;
    failureMember_ = member_;
  }
  changed_.notify_all();
  return handedOver;
}

// Waits for the inflating thread under `lock` until `ready`, in slices, so that a
// stopping signal is seen while it works on; inflates here when there is no such thread.
template <typename Ready>
void InputFile::waitForInflater(std::unique_lock<std::mutex>& lock, Ready ready) {
  if (inflatingHere_) {
    while (!ready()) {
      throwIfInterrupted();
      inflateNext(lock);
    }
    return;
  }
  while (!changed_.wait_for(lock, kWaitSlice, ready)) throwIfInterrupted();
}

std::size_t InputFile::readInflated(char* buffer, std::size_t capacity) {
  if (currentAt_ == current_.size) {
    throwIfInterrupted();
    std::unique_lock<std::mutex> lock(mutex_);
    if (current_.data) emptyBlocks_.push_back(std::move(current_));
    changed_.notify_all();
    waitForInflater(lock, [this] { return !inflated_.empty() || inflatingEnded_; });
    if (inflated_.empty()) {
      if (inflateFailure_) std::rethrow_exception(inflateFailure_);
      throwIfInterrupted();
      lastCheck_ = ReadCheck{0, true};  // the file has ended well: every member checked out
      // Nothing more is inflated: the blocks go back at once, so that the next file
      // takes the same pages, rather than once this file is closed, after the next one
      // has been opened beside it.
      emptyBlocks_.clear();
      return 0;
    }
    current_ = std::move(inflated_.front());
    inflated_.pop_front();
    currentAt_ = 0;
    // A member's first bytes come once every member before it has checked out.
    lastCheck_ = ReadCheck{current_.member, !handedOut_ || current_.member != readMember_};
    readMember_ = current_.member;
    handedOut_ = true;
  } else {
    lastCheck_ = ReadCheck{current_.member, false};
  }
  const std::size_t n = std::min(capacity, current_.size - currentAt_);
  std::memcpy(buffer, current_.data.get() + currentAt_, n);
  currentAt_ += n;
  return n;
}

bool InputFile::knownIntact(int requested) const {
  if (!compressed_) return true;
  const int member = requested > 0 ? requested : readMember_;
  std::lock_guard<std::mutex> lock(mutex_);
  return member < readMember_ || membersChecked_ >= member;
}

bool InputFile::confirmIntact(int requested) {
  if (!compressed_) return true;
  const int member = requested > 0 ? requested : readMember_;
  if (member < readMember_) return true;  // a later member was read: this one ended well
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Drop the rest of the member; a block of a later member shows that it ended well.
    while (!inflated_.empty()) {
      if (inflated_.front().member > member) return true;
      emptyBlocks_.push_back(std::move(inflated_.front()));
      inflated_.pop_front();
      changed_.notify_all();
    }
    if (inflatingEnded_) {
      if (inflateFailure_ && failureIsDamage_ && failureMember_ == member) std::rethrow_exception(inflateFailure_);
      return membersChecked_ >= member;
    }
    waitForInflater(lock, [this] { return !inflated_.empty() || inflatingEnded_; });
  }
}

std::optional<ByteSource::PlainFile> InputFile::plainFile() const {
  if (compressed_) return std::nullopt;
  std::optional<PlainFile> file = raw_->plainFile();
  if (file) file->nextOffset -= static_cast<long long>(blockEnd_ - blockAt_);
  return file;
}

std::size_t InputFile::read(char* buffer, std::size_t capacity) {
  if (capacity == 0) return 0;
  if (compressed_) return readInflated(buffer, capacity);
  if (blockAt_ < blockEnd_) {
    const std::size_t n = std::min(capacity, blockEnd_ - blockAt_);
    std::memcpy(buffer, block_.get() + blockAt_, n);
    blockAt_ += n;
    return n;
  }
  return readRaw(buffer, capacity);
}

}  // namespace tervale
