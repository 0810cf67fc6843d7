// Each gzip inflater the build holds (zlib, and ISA-L when built with it) gives back every
// byte of every member whatever the room and input it is given, and finds a damaged
// member by its end; compressed input read through each of them gives the same bytes,
// the same failure and the same damage check at the end of a member.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "generator/hourly_generator.h"
#include "io/gzip_inflater.h"
#include "io/input_file.h"
#include "io/run_failure.h"
#include "support/gzip_member.h"
#include "support/scratch_run.h"

namespace tervale {
namespace {

using testing::builtInInflaters;
using testing::gzipMember;

struct Inflated {
  std::string text;
  int members = 0;
  bool damaged = false;
};

// Inflates `compressed` with `kind`, handing in at most `inputStep` bytes and giving at
// most `room` bytes of room at a time.
Inflated inflateAll(InflaterKind kind, const std::string& compressed, std::size_t inputStep, std::size_t room) {
  const std::unique_ptr<GzipInflater> gzip = makeGzipInflater(kind);
  Inflated result;
  std::string buffer(room, '\0');
  const auto* bytes = reinterpret_cast<const unsigned char*>(compressed.data());
  std::size_t given = 0;
  bool memberEnded = false;
  for (;;) {
    if (gzip->inputLeft() == 0) {
      if (given == compressed.size()) break;
      const std::size_t n = std::min(inputStep, compressed.size() - given);
      gzip->setInput(bytes + given, n);
      given += n;
    }
    if (memberEnded) {
      gzip->startNextMember();
      memberEnded = false;
    }
    std::size_t written = 0;
    const GzipInflater::Outcome outcome =
        gzip->inflate(reinterpret_cast<unsigned char*>(buffer.data()), room, written);
    result.text.append(buffer.data(), written);
    if (outcome == GzipInflater::Outcome::damaged) {
      result.damaged = true;
      break;
    }
    if (outcome == GzipInflater::Outcome::memberEnded) {
      ++result.members;
      memberEnded = true;
    }
  }
  return result;
}

TEST(GzipInflater, EveryMemberComesBackWhateverTheRoom) {
  const std::string first = generator::generateHourlyInput(300'000, 1);
  const std::string second = generator::generateHourlyInput(200'000, 2);
  const std::string compressed = gzipMember(first) + gzipMember(second);
  for (const InflaterKind kind : builtInInflaters()) {
    for (const std::size_t inputStep : {std::size_t{1} << 20, std::size_t{4093}, std::size_t{7}}) {
      for (const std::size_t room : {std::size_t{1} << 20, std::size_t{65536}, std::size_t{1000}}) {
        SCOPED_TRACE(std::string(inflaterName(kind)) + ": " + std::to_string(inputStep) + " bytes in, " +
                     std::to_string(room) + " out");
        const Inflated inflated = inflateAll(kind, compressed, inputStep, room);
        EXPECT_FALSE(inflated.damaged);
        EXPECT_EQ(2, inflated.members);
        EXPECT_TRUE(inflated.text == first + second);
      }
    }
  }
}

TEST(GzipInflater, DamageIsFoundByTheEndOfTheMember) {
  const std::string text = generator::generateHourlyInput(100'000, 3);
  const std::string compressed = gzipMember(text);
  for (const InflaterKind kind : builtInInflaters()) {
    for (const std::size_t at : {compressed.size() / 2, compressed.size() - 6, compressed.size() - 2}) {
      SCOPED_TRACE(std::string(inflaterName(kind)) + ": bit flipped at byte " + std::to_string(at));
      std::string damaged = compressed;
      damaged[at] = static_cast<char>(damaged[at] ^ 1);
      const Inflated inflated = inflateAll(kind, damaged, 1 << 20, 1 << 20);
      EXPECT_TRUE(inflated.damaged);
      EXPECT_EQ(0, inflated.members);
    }
  }
}

std::string flipBit(std::string bytes, std::size_t at, unsigned char bit = 0x10) {
  bytes[at] = static_cast<char>(bytes[at] ^ bit);
  return bytes;
}

// What a reader gets from a file: its bytes up to the end or the failure, the failure's
// message, and what the damage check says after the first read and after the failure.
struct Reading {
  std::string bytes;
  std::string failure;
  std::string checkAfterFirstRead;
  std::string checkAfterFailure;
};

Reading readThrough(const std::string& path, InflaterKind inflater) {
  Reading reading;
  try {
    InputFile first(std::make_unique<FileSource>(path), false, false, inflater);
    char buffer[5000];
    first.read(buffer, sizeof buffer);
    first.confirmIntact(0);
  } catch (const RunFailure& failure) {
    reading.checkAfterFirstRead = failure.what();
  }
  InputFile file(std::make_unique<FileSource>(path), false, false, inflater);
  try {
    std::string buffer(size_t{1} << 16, '\0');
    for (std::size_t n; (n = file.read(buffer.data(), buffer.size())) > 0;) reading.bytes.append(buffer, 0, n);
  } catch (const RunFailure& failure) {
    reading.failure = failure.what();
  }
  try {
    file.confirmIntact(0);
  } catch (const RunFailure& failure) {
    reading.checkAfterFailure = failure.what();
  }
  return reading;
}

class CompressedInput : public testing::ScratchRun {};

TEST_F(CompressedInput, EveryInflaterReadsAndFailsAlike) {
  static const std::string records = generator::generateHourlyInput(3000000);
  const std::size_t cut = records.find('\n', records.size() / 3) + 1;
  const std::string a = records.substr(0, cut);
  const std::string b = records.substr(cut);
  const std::string one = gzipMember(records);
  const std::string first = gzipMember(a);
  const std::string empty = gzipMember("");
  const std::string second = gzipMember(b);
  const std::string members = first + empty + second;

  const std::string damaged1 = "compressed data is damaged in member 1 (it cannot be inflated)";
  const std::string cutShort1 = "compressed data is damaged in member 1 (it is cut short)";
  struct Case {
    const char* what;
    std::string file;
    std::string bytes;    // the bytes read whole
    std::string failure;  // after the name and ": "; empty: none
    std::string check;    // what the damage check after the first read says; empty: nothing
  };
  const Case cases[] = {
      {"single member", one, records, "", ""},
      {"members with an empty one between", members, records, "", ""},
      {"an empty member alone", empty, "", "", ""},
      {"empty members only", empty + empty, "", "", ""},
      {"cut in the middle", one.substr(0, one.size() / 2), "", cutShort1, cutShort1},
      {"cut in the trailer", one.substr(0, one.size() - 3), "", cutShort1, cutShort1},
      {"the magic bytes alone", one.substr(0, 2), "", cutShort1, cutShort1},
      {"a header cut short", one.substr(0, 7), "", cutShort1, cutShort1},
      {"second member cut short", first + second.substr(0, 1000), "",
       "compressed data is damaged in member 2 (it is cut short)", ""},
      {"flipped bit early in the data", flipBit(one, 3000), "", damaged1, damaged1},
      {"flipped bit in the middle", flipBit(one, one.size() / 2), "", damaged1, damaged1},
      {"flipped bit in the CRC", flipBit(one, one.size() - 6), "", damaged1, damaged1},
      {"flipped bit in the length", flipBit(one, one.size() - 2), "", damaged1, damaged1},
      {"flipped bit in the CRC of the third member", flipBit(members, members.size() - 7), "",
       "compressed data is damaged in member 3 (it cannot be inflated)", ""},
      {"unknown compression method", flipBit(one, 2), "", damaged1, damaged1},
      {"a reserved header flag set", flipBit(one, 3, 0x20), "", damaged1, damaged1},
      {"a reserved header flag set in the third member", flipBit(members, first.size() + empty.size() + 3, 0x80),
       "", "compressed data is damaged in member 3 (it cannot be inflated)", ""},
      {"trailing text", one + "junk\n", "", "data after the end of the compressed stream", ""},
      {"trailing zeros", one + std::string(512, '\0'), "", "data after the end of the compressed stream", ""},
      {"trailing single byte", one + "\x1f", "", "data after the end of the compressed stream", ""},
  };
  for (const InflaterKind inflater : builtInInflaters()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(inflaterName(inflater)) + ": " + c.what);
      write("input.gz", c.file);
      const std::string name = path("input.gz").string();
      const Reading reading = readThrough(name, inflater);
      EXPECT_EQ(c.failure.empty() ? "" : name + ": " + c.failure, reading.failure);
      EXPECT_EQ(c.check.empty() ? "" : name + ": " + c.check, reading.checkAfterFirstRead);
      // Once reading failed, the check names the damage that stopped it when the last bytes
      // read belong to the damaged member (a member damaged from its start is another's).
      const bool firstDamaged = c.failure.find("damaged in member 1 ") != std::string::npos;
      if (firstDamaged || c.failure.empty()) {
        EXPECT_EQ(firstDamaged ? reading.failure : "", reading.checkAfterFailure);
      } else {
        EXPECT_TRUE(reading.checkAfterFailure.empty() || reading.checkAfterFailure == reading.failure)
            << reading.checkAfterFailure;
      }
      if (c.failure.empty()) {
        EXPECT_TRUE(reading.bytes == c.bytes) << reading.bytes.size() << " bytes read";
      }
      // Whatever came before a failure (damaged bytes too), the same with the other inflater.
      const Reading zlib = readThrough(name, InflaterKind::zlib);
      EXPECT_TRUE(reading.bytes == zlib.bytes) << reading.bytes.size() << " bytes against zlib's " << zlib.bytes.size();
      EXPECT_EQ(zlib.checkAfterFailure, reading.checkAfterFailure);
    }
  }
}

}  // namespace
}  // namespace tervale
