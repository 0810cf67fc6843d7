// The gzip inflater (ISA-L or zlib, as built) gives back every byte of every member,
// whatever the room it is given, and finds a damaged member at its end at the latest.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "generator/hourly_generator.h"
#include "io/gzip_inflater.h"

namespace tervale {
namespace {

std::string gzipped(const std::string& text) {
  z_stream stream{};
  EXPECT_EQ(Z_OK, deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY));
  std::string out(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(Z_STREAM_END, deflate(&stream, Z_FINISH));
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

struct Inflated {
  std::string text;
  int members = 0;
  bool damaged = false;
};

// Inflates `compressed` handing in at most `inputStep` bytes and giving at most `room`
// bytes of room at a time.
Inflated inflateAll(const std::string& compressed, std::size_t inputStep, std::size_t room) {
  GzipInflater gzip("test.gz");
  Inflated result;
  std::string buffer(room, '\0');
  std::size_t given = 0;
  bool memberEnded = false;
  for (;;) {
    if (gzip.inputLeft() == 0) {
      if (given == compressed.size()) break;
      const std::size_t n = std::min(inputStep, compressed.size() - given);
      gzip.setInput(compressed.data() + given, n);
      given += n;
    }
    if (memberEnded) {
      gzip.restart();
      memberEnded = false;
    }
    char* out = buffer.data();
    std::size_t left = room;
    const GzipInflater::Status status = gzip.inflate(out, left);
    result.text.append(buffer.data(), room - left);
    if (status == GzipInflater::Status::kDamaged) {
      result.damaged = true;
      break;
    }
    if (status == GzipInflater::Status::kMemberEnd) {
      ++result.members;
      memberEnded = true;
    }
  }
  return result;
}

TEST(GzipInflater, EveryMemberComesBackWhateverTheRoom) {
  const std::string first = generator::generateHourlyInput(300'000, 1);
  const std::string second = generator::generateHourlyInput(200'000, 2);
  const std::string compressed = gzipped(first) + gzipped(second);
  for (const std::size_t inputStep : {std::size_t{1} << 20, std::size_t{4093}}) {
    for (const std::size_t room : {std::size_t{1} << 20, std::size_t{65536}, std::size_t{1000}}) {
      SCOPED_TRACE(std::to_string(inputStep) + " bytes in, " + std::to_string(room) + " out");
      const Inflated inflated = inflateAll(compressed, inputStep, room);
      EXPECT_FALSE(inflated.damaged);
      EXPECT_EQ(2, inflated.members);
      EXPECT_TRUE(inflated.text == first + second);
    }
  }
}

TEST(GzipInflater, DamageIsFoundByTheEndOfTheMember) {
  const std::string text = generator::generateHourlyInput(100'000, 3);
  const std::string compressed = gzipped(text);
  for (const std::size_t at : {compressed.size() / 2, compressed.size() - 6, compressed.size() - 2}) {
    SCOPED_TRACE("bit flipped at byte " + std::to_string(at));
    std::string damaged = compressed;
    damaged[at] = static_cast<char>(damaged[at] ^ 1);
    const Inflated inflated = inflateAll(damaged, 1 << 20, 1 << 20);
    EXPECT_TRUE(inflated.damaged);
    EXPECT_EQ(0, inflated.members);
  }
}

}  // namespace
}  // namespace tervale
