// End-to-end: the parallel recipes of the README, run as they are written there (the
// shell block after the "parallel recipes" marker), on a folder of gzip station files;
// the joined daily file must be the header once and every file's days in name order.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "generator/hourly_generator.h"
#include "output/daily_line.h"
#include "support/scratch_run.h"

namespace tervale {
namespace {

namespace fs = std::filesystem;

std::string readmeBlock(const std::string& marker) {
  std::ifstream in(std::string(TERVALE_SOURCE_DIR) + "/README.md", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t at = text.find(marker);
  if (at == std::string::npos) return "";
  const std::size_t begin = text.find("```sh\n", at);
  const std::size_t end = text.find("```", begin + 6);
  if (begin == std::string::npos || end == std::string::npos) return "";
  return text.substr(begin + 6, end - begin - 6);
}

class ReadmeRecipes : public testing::ScratchRun {};

TEST_F(ReadmeRecipes, TheParallelRecipesJoinEveryStationUnderOneHeader) {
  std::string block = readmeBlock("<!-- parallel recipes -->");
  ASSERT_NE("", block) << "no parallel recipes in README.md";
  if (std::system("parallel --version 2>/dev/null | grep -q 'GNU parallel'") != 0) {
    // Keep every line but the one that needs GNU parallel.
    std::string kept;
    std::size_t at = 0;
    while (at < block.size()) {
      const std::size_t end = block.find('\n', at);
      const std::string line = block.substr(at, end - at + 1);
      if (line.find("| parallel ") == std::string::npos) kept += line;
      at = end + 1;
    }
    std::printf("GNU parallel not installed: its recipe line is skipped\n");
    block = kept;
  }
  // A year of station files: the generated stations, one gzip file each.
  const std::string input = generator::generateHourlyInput(1500000);
  fs::create_directory(path("2014"));
  std::vector<std::string> names;
  std::size_t begin = 0;
  while (begin < input.size()) {
    std::size_t end = begin;
    const std::string station = input.substr(begin + 4, 11);
    while (end < input.size() && input.compare(end + 4, 11, station) == 0) end = input.find('\n', end) + 1;
    char name[64];
    std::snprintf(name, sizeof name, "%03zu-%s", names.size(), station.c_str());
    names.push_back(name);
    write("plain-" + names.back(), input.substr(begin, end - begin));
    begin = end;
  }
  ASSERT_GT(names.size(), 5u);
  std::string expected(headerLine());
  for (const std::string& name : names) {
    const std::string setup = "gzip -c plain-" + name + " > 2014/" + name + ".gz &&";
    const testing::RunResult one = run(setup, "--no-header plain-" + name);
    ASSERT_EQ(0, one.status) << one.err;
    expected += one.out;
  }
  write("recipes.sh", "set -e\n" + block);
  const fs::path bin = path("bin");
  fs::create_directory(bin);
  fs::create_symlink(TERVALE_BINARY, bin / "tervale-daily");
  const std::string command = "cd '" + dir_.string() + "' && PATH=\"$PWD/bin:$PATH\" bash recipes.sh 2>recipes.err";
  EXPECT_EQ(0, std::system(command.c_str())) << read("recipes.err");
  EXPECT_EQ("", read("recipes.err"));
  EXPECT_EQ(expected, read("daily-2014.txt"));
}

}  // namespace
}  // namespace tervale
