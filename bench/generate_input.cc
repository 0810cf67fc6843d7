// bench/generate_input.cc: tervale-generate, writes realistic hourly input of about the
// size asked for, the same bytes for the same seed on every machine.
//
//   tervale-generate [--megabytes N] [--seed S] [--one-station YEAR] [-o FILE]
//
// N is in millions of bytes (default 100); the output ends after the station-day that
// reaches it. --one-station: one airport station's days from 1 January of YEAR on, as
// long as the size asks (a station's decades). Without -o the input goes to standard
// output.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "generator/hourly_generator.h"

namespace {

struct Options {
  long long megabytes = 100;
  std::uint64_t seed = tervale::generator::kDefaultSeed;
  int oneStationFrom = 0;  // 0: many stations
  const char* outputPath = nullptr;
};

[[noreturn]] void usage(const char* problem) {
  std::fprintf(stderr, "tervale-generate: %s\nusage: tervale-generate [--megabytes N] [--seed S] [--one-station YEAR] [-o FILE]\n",
               problem);
  std::exit(2);
}

// `option` is the whole message for usage(), not just an option's name. Base 0 lets strtoull read
// 0x10 as 16 and 010 as 8. The text must be used up to its end, so 12x is refused, and a leading
// minus is refused because strtoull would turn -1 into a huge value instead of failing.
unsigned long long number(const char* text, const char* option) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || text[0] == '-') usage(option);
  return value;
}

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) usage(("missing value after " + option).c_str());
    const char* value = argv[++i];
    if (option == "--megabytes") {
      options.megabytes = static_cast<long long>(number(value, "--megabytes needs a whole number"));
    } else if (option == "--seed") {
      options.seed = number(value, "--seed needs a whole number");
    } else if (option == "--one-station") {
      options.oneStationFrom = static_cast<int>(number(value, "--one-station needs a year"));
    } else if (option == "-o") {
      options.outputPath = value;
    } else {
      usage(("unknown option " + option).c_str());
    }
  }
  return options;
}

void writeAll(std::FILE* file, const std::string& text, const char* name) {
  if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
    std::fprintf(stderr, "tervale-generate: %s: %s\n", name, std::strerror(errno));
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  std::FILE* file = options.outputPath ? std::fopen(options.outputPath, "wb") : stdout;
  const char* name = options.outputPath ? options.outputPath : "standard output";
  if (file == nullptr) {
    std::fprintf(stderr, "tervale-generate: %s: %s\n", name, std::strerror(errno));
    return 1;
  }
  const long long target = options.megabytes * 1000000LL;
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  tervale::generator::HourlyInputGenerator generator(options.seed);
  if (options.oneStationFrom > 0) generator.keepOneStation(options.oneStationFrom);
  std::string chunk;
  chunk.reserve(kChunk + 65536);
  long long written = 0;
  while (written < target) {
    chunk.clear();
    while (chunk.size() < kChunk && written + static_cast<long long>(chunk.size()) < target) {
      generator.appendStationDay(chunk);
    }
    writeAll(file, chunk, name);
    written += static_cast<long long>(chunk.size());
  }
  if (std::fflush(file) != 0 || (options.outputPath && std::fclose(file) != 0)) {
    std::fprintf(stderr, "tervale-generate: %s: %s\n", name, std::strerror(errno));
    return 1;
  }
  std::fprintf(stderr, "tervale-generate: %lld bytes, %lld records, %lld station-days\n", written,
               generator.records(), generator.stationDays());
  return 0;
}
