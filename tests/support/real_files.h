// support/real_files.h: the real station files the tests read. The whole collection
// beside the repository (../shared/data/real, plain files) when it is there; otherwise
// the few gzip copies shipped under examples/, so that the tests of real files run in a
// clone on its own.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace tervale::testing {

/// The folder of the whole collection of real files, beside the repository.
inline std::filesystem::path realFileCollection() {
  return std::filesystem::path(TERVALE_SOURCE_DIR) / ".." / "shared" / "data" / "real";
}

/// True when the whole collection is there.
inline bool haveRealFileCollection() { return std::filesystem::exists(realFileCollection()); }

/// The bundled copy of the real file `stem` ("725300-94846-2014"), gzip-compressed.
inline std::filesystem::path bundledRealFile(const std::string& stem) {
  return std::filesystem::path(TERVALE_SOURCE_DIR) / "examples" / (stem + ".gz");
}

/// The real station files, in name order: every plain file of the collection (those of
/// its teaching/ folder too when `teaching`), or the bundled copies without it.
inline std::vector<std::filesystem::path> realFiles(bool teaching = false) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  if (haveRealFileCollection()) {
    std::vector<fs::path> folders = {realFileCollection()};
    if (teaching) folders.push_back(realFileCollection() / "teaching");
    for (const fs::path& folder : folders) {
      if (!fs::exists(folder)) continue;
      for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".txt") files.push_back(entry.path());
      }
    }
  } else {
    static const bool told = [] {
      std::printf("no collection of real files beside the repository: the bundled copies in examples/ are read\n");
      return true;
    }();
    (void)told;
    for (const auto& entry : fs::directory_iterator(fs::path(TERVALE_SOURCE_DIR) / "examples")) {
      if (entry.path().extension() == ".gz") files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

/// A real file's name without its ending: "725300-94846-2014".
inline std::string stemOf(const std::filesystem::path& file) { return file.stem().string(); }

}  // namespace tervale::testing
