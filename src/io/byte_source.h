// io/byte_source.h: where the hourly records come from. The record loop reads bytes
// through this interface so that tests and the fuzzer can supply input in memory;
// the executable reads files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tervale {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Reads up to `capacity` bytes into `buffer`; returns 0 at the end of the input.
  /// Throws RunFailure naming the source when the read fails.
  virtual std::size_t read(char* buffer, std::size_t capacity) = 0;
  /// The name used in error messages (the path of a file).
  virtual const std::string& name() const = 0;
};

/// An input file read with large block reads.
class FileSource final : public ByteSource {
 public:
  /// Opens `path` for reading; throws RunFailure when it cannot be opened.
  explicit FileSource(std::string path);
  /// Reads the open descriptor `fd` (standard input), named `name`; not closed here.
  FileSource(int fd, std::string name) : path_(std::move(name)), fd_(fd), ownsFd_(false) {}
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  std::size_t read(char* buffer, std::size_t capacity) override;
  const std::string& name() const override { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool ownsFd_ = true;
};

/// Bytes held in memory, handed out at most `chunk` bytes per read, so tests can show
/// that block boundaries never change a result.
class MemorySource final : public ByteSource {
 public:
  MemorySource(std::string_view data, std::string name = "input", std::size_t chunk = 1 << 20)
      : data_(data), name_(std::move(name)), chunk_(chunk == 0 ? 1 : chunk) {}
  std::size_t read(char* buffer, std::size_t capacity) override;
  const std::string& name() const override { return name_; }

 private:
  std::string_view data_;
  std::string name_;
  std::size_t chunk_;
};

}  // namespace tervale
