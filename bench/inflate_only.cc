// bench/inflate_only.cc: reads each named file through the program's input layer (plain,
// or gzip inflated with zlib) into a 1 MiB buffer and discards it; prints the bytes.
#include <cstdio>
#include <memory>
#include <vector>

#include "io/input_file.h"
#include "io/run_failure.h"

int main(int argc, char** argv) {
  std::vector<char> buffer(std::size_t{1} << 20);
  unsigned long long total = 0;
  try {
    for (int i = 1; i < argc; ++i) {
      tervale::InputFile file(argv[i]);
      for (std::size_t n; (n = file.read(buffer.data(), buffer.size())) > 0;) total += n;
    }
  } catch (const tervale::RunFailure& failure) {
    std::fprintf(stderr, "tervale-inflate: %s\n", failure.what());
    return 1;
  }
  std::printf("%llu\n", total);
  return 0;
}
