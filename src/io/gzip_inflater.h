// io/gzip_inflater.h: inflates the members of a gzip stream, one member at a time, and
// checks each member's CRC and length at its end. Built on ISA-L's streaming inflate
// where the build has it (TERVALE_HAVE_ISAL), on zlib otherwise; both give the same
// bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace tervale {

class GzipInflater {
 public:
  enum class Status {
    kGoingOn,    // more input or more room is needed
    kMemberEnd,  // the member ended, its CRC and length checked
    kDamaged,    // the data cannot be inflated, or a check failed; see damage()
  };

  /// Throws RunFailure naming `name` when the inflater cannot be set up.
  explicit GzipInflater(const std::string& name);
  ~GzipInflater();
  GzipInflater(const GzipInflater&) = delete;
  GzipInflater& operator=(const GzipInflater&) = delete;

  /// The compressed bytes to take next; replaces what is left of the earlier ones.
  void setInput(const char* data, std::size_t size);
  /// Compressed bytes given and not yet taken, and where they begin.
  std::size_t inputLeft() const;
  const char* nextInput() const;

  /// Inflates into `out`, advancing it and lowering `room` by the bytes written.
  Status inflate(char*& out, std::size_t& room);
  /// Begins the next member.
  void restart();
  /// What the inflater said of the damage, or null.
  const char* damage() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tervale
