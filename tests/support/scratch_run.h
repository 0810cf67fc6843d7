// support/scratch_run.h: runs the real executable in a scratch working directory of its
// own (which holds a Tervale/ folder for the parameter file) and collects its exit
// status, standard output and standard error.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tervale::testing {

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

class ScratchRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tervale-run-XXXXXX").string();
    ASSERT_NE(nullptr, ::mkdtemp(pattern.data()));
    dir_ = pattern;
    std::filesystem::create_directory(dir_ / "Tervale");
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::filesystem::path path(const std::string& name) const { return dir_ / name; }
  void write(const std::string& name, const std::string& content) const {
    std::ofstream(path(name), std::ios::binary) << content;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Names in the scratch directory that begin with a dot: temporary output files left over.
  std::vector<std::string> hiddenFiles() const {
    std::vector<std::string> hidden;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind('.', 0) == 0) hidden.push_back(name);
    }
    return hidden;
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }
  void writeParameters(const std::string& text) const { write("Tervale/Param.txt", text); }

  // Runs the executable with the scratch directory as its working directory, after the
  // shell commands `setup`, with the shell words `arguments`.
  RunResult run(const std::string& setup = "", const std::string& arguments = "") const {
    const std::string command = "cd '" + dir_.string() + "' && " + setup + " '" TERVALE_BINARY "' " +
                                arguments + " >stdout.txt 2>stderr.txt";
    RunResult result;
    const int raw = std::system(command.c_str());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = read("stdout.txt");
    result.err = read("stderr.txt");
    return result;
  }

  std::filesystem::path dir_;
};

}  // namespace tervale::testing
