// support/gzip_member.h: one gzip member holding the given bytes, made with zlib.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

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

}  // namespace tervale::testing
