// support/gzip_member.h: one gzip member holding the given bytes, made with zlib; the
// bytes of every member of gzip data, inflated with zlib, also of data cut short; and
// the gzip libraries the build holds.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "io/gzip_inflater.h"

namespace tervale::testing {

inline std::string gzipMember(const std::string& data) {
  z_stream zs{};
  // Adding 16 to the window bits of 15 makes zlib write a gzip wrapper instead of its own.
  EXPECT_EQ(Z_OK, deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY));
  // deflateBound covers the worst case, so one deflate call with Z_FINISH can end the stream; the
  // surplus is cut off afterwards.
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(Z_STREAM_END, deflate(&zs, Z_FINISH));
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

/// The gzip libraries of this build: zlib, and ISA-L when it was found.
inline std::vector<InflaterKind> builtInInflaters() {
  std::vector<InflaterKind> kinds;
  for (const InflaterKind kind : {InflaterKind::zlib, InflaterKind::isal}) {
    if (inflaterBuiltIn(kind)) kinds.push_back(kind);
  }
  return kinds;
}

/// How gzip data ends, once inflated.
enum class GzipEnd { kWhole, kCutShort, kDamaged };

/// Every member of `compressed`, inflated one after another, the last as far as its
/// bytes go; `members` counts those that ended.
inline GzipEnd inflateAsFarAsItGoes(const std::string& compressed, std::string& text, int& members) {
  text.clear();
  members = 0;
  std::size_t at = 0;
  while (at < compressed.size()) {
    z_stream zs{};
    if (inflateInit2(&zs, 15 + 16) != Z_OK) return GzipEnd::kDamaged;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data() + at));
    zs.avail_in = static_cast<uInt>(compressed.size() - at);
    int status = Z_OK;
    char room[1 << 14];
    while (status == Z_OK) {
      zs.next_out = reinterpret_cast<Bytef*>(room);
      zs.avail_out = sizeof room;
      status = inflate(&zs, Z_NO_FLUSH);
      text.append(room, sizeof room - zs.avail_out);
    }
    at += zs.total_in;
    inflateEnd(&zs);
    // Without more bytes inflate makes no progress: the member was cut short.
    if (status == Z_BUF_ERROR && at == compressed.size()) return GzipEnd::kCutShort;
    if (status != Z_STREAM_END) return GzipEnd::kDamaged;
    ++members;
  }
  return GzipEnd::kWhole;
}

/// Every member of `compressed`, inflated one after another; false when it is not
/// whole gzip data. `members` counts them.
inline bool inflateMembers(const std::string& compressed, std::string& text, int& members) {
  return inflateAsFarAsItGoes(compressed, text, members) == GzipEnd::kWhole;
}

}  // namespace tervale::testing
