// run/input_file.h: an input named on the command line: a file path, or "-" for
// standard input, read plain or, when it starts with the gzip magic bytes, inflated on
// the fly (multi-member files included) straight into the reader's buffer.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "run/byte_source.h"

namespace tervale {

class InputFile final : public ByteSource {
 public:
  /// Opens `path` ("-": standard input). Throws RunFailure when it cannot be opened.
  explicit InputFile(const std::string& path);
  ~InputFile() override;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  std::size_t read(char* buffer, std::size_t capacity) override;
  const std::string& name() const override { return name_; }

  /// Size of the file on disk when it is a regular file, otherwise -1.
  long long sizeOnDisk() const { return sizeOnDisk_; }
  /// Bytes taken from the file so far (compressed bytes for a compressed file).
  long long bytesTaken() const { return bytesTaken_; }

 private:
  std::size_t readRaw(char* buffer, std::size_t capacity);
  bool refillCompressed();
  std::size_t inflateInto(char* buffer, std::size_t capacity);
  [[noreturn]] void failCompressed(const char* what);

  std::string name_;
  int fd_ = -1;
  bool ownsFd_ = false;
  long long sizeOnDisk_ = -1;
  long long bytesTaken_ = 0;
  bool rawAtEnd_ = false;

  // Bytes read but not yet handed out (plain input) or inflated.
  std::unique_ptr<char[]> block_;
  std::size_t blockAt_ = 0;
  std::size_t blockEnd_ = 0;

  bool compressed_ = false;
  bool streamEnded_ = false;  // the current gzip member has ended
  z_stream zs_{};
  bool zsInitialised_ = false;
};

}  // namespace tervale
