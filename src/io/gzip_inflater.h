// io/gzip_inflater.h: one gzip member at a time, inflated by one of two libraries: zlib,
// always there, or ISA-L's streaming inflate (igzip), much faster on one core, when the
// build found it. Both give the same bytes and tell the same three outcomes, so what a
// run reads, writes and reports never depends on which one inflated its input.
#pragma once

#include <cstddef>
#include <memory>

namespace tervale {

enum class InflaterKind { zlib, isal };

/// Whether this build holds the inflater `kind`.
bool inflaterBuiltIn(InflaterKind kind);
/// The inflater compressed inputs are read with: ISA-L when the build holds it.
InflaterKind defaultInflater();
/// "zlib" or "isal".
const char* inflaterName(InflaterKind kind);

class GzipInflater {
 public:
  enum class Outcome {
    going,        // more input or more room is needed; nothing is wrong so far
    memberEnded,  // the member's trailer was read, and its CRC and length match
    damaged,      // the member's header, data or trailer is not what a gzip member holds
  };

  virtual ~GzipInflater() = default;
  /// Forgets the member just ended, ready for the header of the next one; the input not
  /// taken yet stays.
  virtual void startNextMember() = 0;
  /// The compressed bytes to take from next (the previous ones must all have been taken,
  /// or be given again at the front of these).
  virtual void setInput(const unsigned char* data, std::size_t size) = 0;
  virtual const unsigned char* inputAt() const = 0;
  virtual std::size_t inputLeft() const = 0;
  /// Inflates into `out`, at most `capacity` bytes, adding the bytes written to `written`.
  virtual Outcome inflate(unsigned char* out, std::size_t capacity, std::size_t& written) = 0;
};

/// A new inflater of `kind` (which must be built in), ready for a member's header.
/// Throws std::bad_alloc when it cannot get its memory.
std::unique_ptr<GzipInflater> makeGzipInflater(InflaterKind kind);

}  // namespace tervale
