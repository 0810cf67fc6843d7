#include "run/chunk_reader.h"

#include "io/input_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <optional>

namespace tervale {

namespace {

// Files no larger than this (as stored) are whole-file chunks.
constexpr std::size_t kWholeFileBytes = std::size_t{4} << 20;

// Compressed files of up to this many chunks as stored, and no larger than this, are
// whole-file chunks in a stream of several files: each is inflated by a worker of its
// own, several at once, where its chunker would inflate it alone on one thread. Their
// runs hold what they made within the budget of runs ahead (run/ahead_budget.h), the one
// the writer waits for past it: this bounds that one, whatever the chunk size.
constexpr long long kWholeCompressedChunks = 32;
constexpr long long kWholeCompressedBytes = 32LL << 20;

// The file at `path` begins as gzip data does.
bool startsCompressed(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char magic[2] = {0, 0};
  const ssize_t n = ::pread(fd, magic, sizeof magic, 0);
  ::close(fd);
  return n == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
}

// Descriptors enough for a file in flight for every chunk: a limit on open files that is
// not tight.
bool descriptorsAreMany() {
  struct rlimit limit {};
  return ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= 1024;
}

}  // namespace

ChunkReader::ChunkReader(StreamInputs& inputs, const ChunkSizes& sizes, const ReadingRules& rules,
                         std::size_t filesAhead, bool keepGoing)
    : inputs_(inputs),
      sizes_(sizes),
      rules_(rules),
      filesAhead_(filesAhead),
      keepGoing_(keepGoing),
      wholeFiles_(descriptorsAreMany()),
      spare_(std::make_shared<Ticket>()),
      spareFile_(std::make_shared<StreamFile>()) {}


bool ChunkReader::endsStream(const std::exception_ptr& failure) const {
  if (!keepGoing_) return true;
  // Keeping going, only a limit of the machine ends the stream; a stopping signal too.
  try {
    std::rethrow_exception(failure);
  } catch (const MachineLimit&) {
    return true;
  } catch (const RunFailure&) {
    return false;
  } catch (...) {
    return true;
  }
}

ChunkReader::~ChunkReader() { close(); }

std::optional<ChunkReader::Opened> ChunkReader::wholeFile(std::size_t index) {
  // A regular file of no more than a chunk as stored (a station-year, compressed or not)
  // is one chunk that its worker opens, reads and inflates itself, holding no bytes of it
  // in memory: so are many files opened and read at once. That needs a descriptor for
  // each file in flight: only where descriptors are many.
  if (!wholeFiles_ || !inputs_.mayReadInPlace(index)) return std::nullopt;
  const std::string path = inputs_.path(index);
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const long long chunk = static_cast<long long>(sizes_.inMemory);
  const bool small = info.st_size <= std::min(chunk, static_cast<long long>(kWholeFileBytes));
  const bool compressedOfMany = !small && inputs_.count() > 1 &&
                                info.st_size <= std::min(kWholeCompressedChunks * chunk, kWholeCompressedBytes) &&
                                startsCompressed(path);
  if ((!small && !compressedOfMany) || !descriptors_.tryHold()) return std::nullopt;
  Opened opened;
  opened.file = std::make_shared<StreamFile>();
  opened.file->index = index;
  opened.file->name = path;
  opened.file->budget = &descriptors_;
  opened.file->reopen = [this, index] { return inputs_.open(index); };
  opened.wholeFile = true;
  opened.storedBytes = info.st_size;
  return opened;
}

ChunkReader::Opened ChunkReader::open(std::size_t index, bool early, bool prime) {
  if (!prime) {
    if (std::optional<Opened> whole = wholeFile(index)) return std::move(*whole);
  }
  Opened opened;
  opened.file = std::make_shared<StreamFile>();
  opened.file->index = index;
  std::unique_ptr<ByteSource> input;
  if (early) {
    // Ahead of the stream only with a descriptor to spare beside it, for what a failure
    // needs; else it is opened again when the stream reaches it.
    if (!descriptors_.tryHold()) return {};
    opened.file->budget = &descriptors_;
    try {
      input = inputs_.open(index);
    } catch (const NoDescriptorLeft&) {
      opened.file->releaseDescriptor();
      descriptors_.shortage();
      return {};
    } catch (...) {
      return {};
    }
    if (!descriptorToSpare()) {
      input.reset();
      opened.file->releaseDescriptor();
      descriptors_.shortage();
      return {};
    }
  } else {
    input = descriptors_.openDue([&] { return inputs_.open(index); });
    // The stream's own file; counted while the budget lends one, which its reading in
    // place needs (the descriptor then stays open while its chunks are in flight).
    if (descriptors_.tryHold()) opened.file->budget = &descriptors_;
  }
  opened.file->name = input->name();
  opened.file->reopen = [this, index] { return inputs_.open(index); };
  // A plain regular file larger than a chunk is read in place; a smaller one is read
  // whole, and closed, by its thread.
  if (inputs_.mayReadInPlace(index) && opened.file->budget != nullptr) {
    if (const std::optional<ByteSource::PlainFile> plain = input->plainFile()) {
      struct stat info {};
      if (::fstat(plain->fd, &info) == 0 && info.st_size - plain->nextOffset > static_cast<long long>(sizes_.inPlace)) {
        opened.file->fd = plain->fd;
        opened.file->base = plain->nextOffset;
      }
    }
  }
  opened.file->input = std::move(input);
  opened.chunker = std::make_unique<FileChunker>(opened.file, sizes_, rules_, &inFlight_);
  if (!prime) opened.chunker->start();
  return opened;
}

void ChunkReader::prime() {
  if (inputs_.count() == 0) return;
  if (std::optional<Opened> whole = wholeFile(next_)) {
    // A whole file: opened and read here all the same, its first read kept for its worker.
    StreamFile& file = *whole->file;
    file.input = file.reopen();
    file.primed.resize(kChunkReadSize);
    file.primed.resize(file.input->read(file.primed.data(), file.primed.size()));
    file.primedCheck = file.input->lastReadCheck();
    ++next_;
    MutexLock lock(mutex_);
    opened_.push_back(std::move(*whole));
    return;
  }
  Opened first = open(next_++, false, true);
  first.chunker->prime();
  first.chunker->start();
  MutexLock lock(mutex_);
  opened_.push_back(std::move(first));
}

void ChunkReader::openAhead() {
  for (;;) {
    {
      MutexLock lock(mutex_);
      if (opened_.size() > filesAhead_) return;
    }
    // Once memory has run short, files are opened only when reached, as one job opens them.
    if (next_ >= inputs_.count() || !inputs_.mayOpenEarly(next_) || stopping_.load() || inFlight_.ranShort()) return;
    try {
      Opened opened = open(next_, true);
      if (!opened.file) return;  // tried again when reached, and none further ahead till then
      MutexLock lock(mutex_);
      opened_.push_back(std::move(opened));
    } catch (const std::bad_alloc&) {
      return;  // no memory to read it ahead: it is opened again when reached
    }
    ++next_;
  }
}

bool ChunkReader::handOut(Chunk chunk, TicketQueue* work, TicketQueue& inOrder) {
  // Once memory has run short, a chunk or two ahead of the one being written, as one
  // job reads one ahead.
  constexpr long long kInFlightWhenShort = 2;
  inFlight_.waitForRoom(kInFlightWhenShort, stopping_);
  std::shared_ptr<Ticket> ticket;
  try {
    ticket = retryingForMemory(&inFlight_, nullptr, stopping_, [] { return std::make_shared<Ticket>(); });
  } catch (...) {
    // No memory for it even once the chunks before it were let go of: the stream ends
    // in its place, with the want of memory.
    Chunk failed;
    failed.file = std::move(chunk.file);
    failed.piece = chunk.piece;
    chunk = Chunk();
    handOutFailure(std::move(failed), std::current_exception(), work, inOrder);
    return false;
  }
  ticket->chunk = std::move(chunk);
  ticket->counted = true;
  inFlight_.handedOn();
  if (!inOrder.give(ticket)) return false;
  return work == nullptr || work->give(std::move(ticket));
}

void ChunkReader::handOutFailure(Chunk failed, std::exception_ptr failure, TicketQueue* work, TicketQueue& inOrder) {
  // The chunk that ends the stream: no bytes, then the failure, in a ticket had from the
  // start. In place of a file's chunk, its file is read no further: its thread is
  // stopped and waited for, so that nothing reads the file while the writer asks it
  // whether the bytes before were sound.
  ended_ = true;
  if (!failed.file) {
    spareFile_->index = reached_;
    failed.file = spareFile_;
  }
  Opened stopped;
  {
    MutexLock lock(mutex_);
    if (!opened_.empty() && opened_.front().file == failed.file) {
      stopped = std::move(opened_.front());
      opened_.pop_front();
    }
  }
  stopped = Opened();
  failed.lastOfFile = true;
  failed.failure = std::move(failure);
  if (!spare_) return;  // handed out already
  std::shared_ptr<Ticket> ticket = std::move(spare_);
  ticket->chunk = std::move(failed);
  if (!inOrder.give(ticket)) return;
  if (work != nullptr) work->give(std::move(ticket));
}

std::optional<Chunk> ChunkReader::next() {
  while (!ended_ && reached_ < inputs_.count() && !stopping_.load()) {
    bool isOpen = false;
    {
      MutexLock lock(mutex_);
      isOpen = !opened_.empty();
    }
    if (!isOpen) {
      // Reached: opened now, and a failure to open it is the stream's. Keeping going, as
      // one job does then, the file before is closed first. A regular file, which
      // opening again reads from its start, waits for memory to come back where it ran out.
      if (keepGoing_) closeFinished();
      Opened reached;
      const std::size_t index = next_++;
      try {
        if (inputs_.mayOpenEarly(index)) {
          reached = retryingForMemory(&inFlight_, nullptr, stopping_, [&] { return open(index, false); });
        } else {
          reached = open(index, false);
        }
      } catch (...) {
        Chunk failed;
        failed.file = std::make_shared<StreamFile>();
        failed.file->index = reached_++;
        failed.lastOfFile = true;
        failed.failure = std::current_exception();
        ended_ = endsStream(failed.failure);
        closeFinished();
        return failed;
      }
      MutexLock lock(mutex_);
      opened_.push_back(std::move(reached));
    }
    closeFinished();
    openAhead();
    FileChunker* chunker = nullptr;
    std::optional<Chunk> chunk;
    {
      MutexLock lock(mutex_);
      Opened& front = opened_.front();
      if (front.chunker) front.chunker->reach();
      if (front.wholeFile) {
        chunk.emplace();
        chunk->file = front.file;
        chunk->lastOfFile = true;
        chunk->wholeFile = true;
        chunk->storedBytes = front.storedBytes;
      } else {
        chunker = front.chunker.get();
      }
    }
    if (chunker != nullptr) chunk = chunker->next();
    if (!chunk) return std::nullopt;  // stopped
    if (chunk->failure) ended_ = endsStream(chunk->failure);  // the stream ends where its reading failed
    if (chunk->lastOfFile) {
      ++reached_;
      // A whole file is let go of by its worker once read.
      if (!chunk->failure && !chunk->wholeFile) finished_ = chunk->file;
      Opened done;
      MutexLock lock(mutex_);
      done = std::move(opened_.front());
      opened_.pop_front();
    }
    return chunk;
  }
  return std::nullopt;
}

void ChunkReader::closeFinished() {
  // Its thread is done with it: nothing reads it but a failure's question whether its
  // bytes were intact, which a file read to its end answers without reading. A file read
  // in place stays open for its chunks' workers.
  if (finished_ && finished_->input && finished_->fd < 0) finished_->input->releaseAtEnd();
  finished_.reset();
}

void ChunkReader::run(TicketQueue* work, TicketQueue& inOrder) {
  try {
    while (std::optional<Chunk> chunk = next()) {
      if (!handOut(std::move(*chunk), work, inOrder)) break;
    }
  } catch (...) {
    // Memory ran out between the files, with none in flight to give any back.
    handOutFailure(Chunk(), std::current_exception(), work, inOrder);
  }
  inOrder.close();
  if (work != nullptr) work->close();
}

void ChunkReader::close() {
  stop();
  std::deque<Opened> closing;
  {
    MutexLock lock(mutex_);
    closing.swap(opened_);
  }
}

void ChunkReader::stop() {
  stopping_.store(true);
  inFlight_.wake();
  MutexLock lock(mutex_);
  for (Opened& opened : opened_) {
    if (opened.chunker) opened.chunker->stop();
  }
}

}  // namespace tervale
