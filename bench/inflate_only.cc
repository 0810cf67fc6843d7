// bench/inflate_only.cc: reads each named file through the program's input layer (plain,
// or gzip inflated with the build's inflater, or the one named by --inflater zlib|isal)
// into a 1 MiB buffer and discards it; prints the bytes.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "io/byte_source.h"
#include "io/gzip_inflater.h"
#include "io/input_file.h"
#include "io/run_failure.h"

int main(int argc, char** argv) {
  std::vector<char> buffer(std::size_t{1} << 20);
  unsigned long long total = 0;
  tervale::InflaterKind inflater = tervale::defaultInflater();
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--inflater") == 0) {
    inflater = std::strcmp(argv[2], "zlib") == 0 ? tervale::InflaterKind::zlib : tervale::InflaterKind::isal;
    if (!tervale::inflaterBuiltIn(inflater)) {
      std::fprintf(stderr, "tervale-inflate: this build has no %s inflater\n", argv[2]);
      return 2;
    }
    first = 3;
  }
  try {
    for (int i = first; i < argc; ++i) {
      tervale::InputFile file(std::make_unique<tervale::FileSource>(argv[i]), true, false, inflater);
      for (std::size_t n; (n = file.read(buffer.data(), buffer.size())) > 0;) total += n;
    }
  } catch (const tervale::RunFailure& failure) {
    std::fprintf(stderr, "tervale-inflate: %s\n", failure.what());
    return 1;
  }
  std::printf("%llu\n", total);
  return 0;
}
