// End-to-end: --format csv carries the same days and the same values as the fixed
// format, field by field, over every real file and over generated inputs, in both
// reading modes; and --no-header, and the header of --append, for either format.
#include <filesystem>
#include <string>
#include <vector>

#include "generator/hourly_generator.h"
#include "output/csv_row.h"
#include "output/daily_line.h"
#include "support/real_files.h"
#include "support/scratch_run.h"

namespace tervale {
namespace {

namespace fs = std::filesystem;

// Text that ends with `end` gives no empty last piece. A remainder without a line end is marked,
// so it cannot pass for a complete line: "a\nb" gives "a" and "b(no line end)".
std::vector<std::string> splitLines(const std::string& text, const char* end) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  const std::size_t endSize = std::string(end).size();
  while (at < text.size()) {
    const std::size_t next = text.find(end, at);
    if (next == std::string::npos) {
      lines.push_back(text.substr(at) + "(no line end)");
      break;
    }
    lines.push_back(text.substr(at, next - at));
    at = next + endSize;
  }
  return lines;
}

// Gives one cell more than there are commas and keeps empty ones, so "a,,b" is three cells and ""
// is one. Quotes have no special meaning.
std::vector<std::string> splitCells(const std::string& row) {
  std::vector<std::string> cells;
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = row.find(',', at);
    cells.push_back(row.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) return cells;
    at = comma + 1;
  }
}

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Empty, or a whole number with `decimals` digits after a point: "-87.905", "205".
bool emptyOrNumber(const std::string& cell, std::size_t decimals) {
  if (cell.empty()) return true;
  const std::size_t digitsFrom = cell[0] == '-' ? 1 : 0;
  // Index where the decimal point must stand: 7 - 3 - 1 = 3 for "-87.905". With no decimals it is
  // the size, which the loop below does not reach.
  const std::size_t point = decimals == 0 ? cell.size() : cell.size() - decimals - 1;
  // The subtraction above wraps around for a cell shorter than its decimals. This length test
  // rejects such a cell before the loop uses the index: "5" with three decimals has 1 character
  // and needs 5.
  if (cell.size() < digitsFrom + 1 + (decimals == 0 ? 0 : decimals + 1) || point <= digitsFrom) return false;
  for (std::size_t i = digitsFrom; i < cell.size(); ++i) {
    const bool digit = cell[i] >= '0' && cell[i] <= '9';
    if (i == point ? cell[i] != '.' : !digit) return false;
  }
  return true;
}

// Compares one fixed line with one CSV row; returns what differs, or "".
std::string compareDay(const std::string& fixed, const std::string& row) {
  // The length is checked first because the columns below are cut at fixed places, and substr
  // throws when it starts beyond the end.
  if (fixed.size() != static_cast<std::size_t>(kDailyLineLength)) return "fixed line of " + std::to_string(fixed.size());
  const std::vector<std::string> cells = splitCells(row);
  if (cells.size() != 33) return "row of " + std::to_string(cells.size()) + " cells";
  // Columns are counted from 1 and include both ends: col(8, 12) is the five characters from index
  // 7.
  auto col = [&](int first, int last) { return fixed.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1)); };
  if (cells[0] != col(1, 6) || cells[1] != col(8, 12)) return "station or WBAN";
  if (cells[2] != col(15, 18) + "-" + col(20, 21) + "-" + col(23, 24)) return "date";
  // The position has no columns to be compared with here, so its form alone is checked: three
  // decimals for the first two cells, a whole number for the third.
  if (!emptyOrNumber(cells[3], 3) || !emptyOrNumber(cells[4], 3) || !emptyOrNumber(cells[5], 0)) {
    return "position " + cells[3] + " " + cells[4] + " " + cells[5];
  }
  // {cell, first column, last column, placeholder of the fixed line}; counts have none.
  struct Field { int cell, first, last; const char* placeholder; };
  // Cells 6 to 32, which with the six checked above make up the 33 of a row.
  const Field fields[] = {
      {6, 27, 32, "999.9"},   {7, 34, 35, nullptr},   {8, 38, 43, "999.9"},   {9, 45, 46, nullptr},
      {10, 49, 54, "9999.9"}, {11, 56, 57, nullptr},  {12, 60, 65, "9999.9"}, {13, 67, 68, nullptr},
      {14, 71, 75, "999.9"},  {15, 77, 78, nullptr},  {16, 81, 85, "999.9"},  {17, 87, 88, nullptr},
      {18, 91, 95, "999.9"},  {19, 98, 102, "999.9"}, {20, 105, 110, "999.9"}, {21, 112, 112, nullptr},
      {22, 114, 119, "999.9"}, {23, 121, 121, nullptr}, {24, 123, 127, "999.9"}, {25, 129, 129, nullptr},
      {26, 131, 135, "999.9"}, {27, 138, 138, nullptr}, {28, 139, 139, nullptr}, {29, 140, 140, nullptr},
      {30, 141, 141, nullptr}, {31, 142, 142, nullptr}, {32, 143, 143, nullptr},
  };
  for (const Field& f : fields) {
    const std::string text = trimmed(col(f.first, f.last));
    const std::string& cell = cells[static_cast<std::size_t>(f.cell)];
    const std::string where = "cell " + std::to_string(f.cell) + ": fixed '" + text + "', csv '" + cell + "'";
    // A fixed placeholder is an empty cell, and only it (no real value written here
    // equals its own field's placeholder).
    if (f.placeholder != nullptr && (cell.empty() || text == f.placeholder)) {
      if (!cell.empty() || text != f.placeholder) return where;
    } else if (!text.empty() && text.find_first_not_of('*') == std::string::npos) {
      // Asterisks leave no digits to compare, so the length has to do: for columns 27 to 32, six
      // wide, the cell needs at least seven characters. The test for empty text above keeps a
      // blank field out of this branch.
      if (cell.size() <= static_cast<std::size_t>(f.last - f.first + 1)) return where;  // too wide: in full
    } else if (text != cell) {
      return where;
    }
  }
  return "";
}

class CsvAgainstFixed : public testing::ScratchRun {
 protected:
  // Runs `input` both ways with `reading` options, checks the headers, and compares
  // every day; returns the number of days.
  std::size_t compareRuns(const std::string& input, const std::string& reading) {
    // The two commands differ in --format csv alone, so a difference in status or error text comes
    // from the format. The quotes keep a path with spaces in one argument.
    const testing::RunResult fixed = run("", reading + " '" + input + "'");
    const testing::RunResult csv = run("", reading + " --format csv '" + input + "'");
    EXPECT_EQ(fixed.status, csv.status);
    EXPECT_EQ(fixed.err, csv.err);
    // A failed run that did write something goes on to the comparison, so the days written before
    // the failure are checked too.
    if (fixed.status != 0 && fixed.out.empty()) {
      EXPECT_EQ("", csv.out) << "a run that fails before its first day writes nothing";
      return 0;
    }
    const std::vector<std::string> lines = splitLines(fixed.out, "\r\n");
    const std::vector<std::string> rows = splitLines(csv.out, "\n");
    EXPECT_FALSE(lines.empty());
    EXPECT_FALSE(rows.empty());
    // The expectations above do not stop the function, and front() of an empty vector is
    // undefined. ASSERT_FALSE cannot be used because it returns without a value.
    if (lines.empty() || rows.empty()) return 0;
    // Both header functions include the line end that splitLines took off, so it is put back for
    // the comparison.
    EXPECT_EQ(std::string(headerLine()), lines.front() + "\r\n");
    EXPECT_EQ(std::string(csvHeader()), rows.front() + "\n");
    EXPECT_EQ(lines.size(), rows.size());
    // Starts after the header. The smaller size keeps both indexes in range when the counts
    // differ, which has been reported by then.
    for (std::size_t i = 1; i < std::min(lines.size(), rows.size()); ++i) {
      const std::string difference = compareDay(lines[i], rows[i]);
      if (!difference.empty()) {
        ADD_FAILURE() << "day " << i << ": " << difference << "\n" << lines[i] << "\n" << rows[i];
        // One missing day would shift the rest and make them differ as well, so the first
        // difference is enough.
        break;
      }
    }
    return lines.size() - 1;
  }
};

TEST_F(CsvAgainstFixed, EveryRealFileInBothReadings) {
  const std::vector<fs::path> files = testing::realFiles(true);
  const bool whole = testing::haveRealFileCollection();
  // Keeps the test from passing over too few files. Both this limit and the one on days are lower
  // when the full collection is not there: more than 2 files and 600 days instead of 10 and 3000.
  ASSERT_GT(files.size(), whole ? 10u : 2u);
  std::size_t days = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    days += compareRuns(file.string(), "");
    // The strict reading is compared as well, but its days are left out of the total, which would
    // otherwise count the files twice.
    compareRuns(file.string(), "--strict");
  }
  EXPECT_GT(days, whole ? 3000u : 600u);
}

TEST_F(CsvAgainstFixed, GeneratedInputs) {
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    write("generated.txt", generator::generateHourlyInput(600000, seed));
    // Asking for more than 100 days shows that the comparison had something to compare.
    EXPECT_GT(compareRuns(path("generated.txt").string(), ""), 100u);
    compareRuns(path("generated.txt").string(), "--strict");
  }
}

TEST_F(CsvAgainstFixed, NoHeaderAndTheHeaderOfAnAppend) {
  write("obs.txt", generator::generateHourlyInput(100000));
  write("generated.txt", generator::generateHourlyInput(100000, 7));
  const std::string fixed = run("", "obs.txt").out;
  const std::string csv = run("", "--format=csv obs.txt").out;
  // Stops here if there are no days: substr would throw on output shorter than the header.
  ASSERT_GT(fixed.size(), headerLine().size());
  const std::string fixedDays = fixed.substr(headerLine().size());
  const std::string csvDays = csv.substr(csvHeader().size());
  EXPECT_EQ(fixedDays, run("", "--no-header obs.txt").out);
  EXPECT_EQ(csvDays, run("", "--no-header --format csv obs.txt").out);
  // --append writes the header onto a missing or empty file, not onto one with content.
  // A file with content: rows of another run, without their header.
  const std::string earlier = run("", "--no-header --format csv generated.txt").out;
  ASSERT_FALSE(earlier.empty());
  struct Case { const char* what; const char* setup; const char* format; std::string expected; };
  // The setup runs in the shell just before the program and puts d into its starting state, so no
  // case depends on what the one before it left there. The case with content expects the new rows
  // straight after the old ones, with no second header between them.
  const Case cases[] = {
      {"missing, fixed", "rm -f d &&", "", fixed},
      {"empty, csv", ": > d &&", "--format csv", csv},
      {"with content", "cp earlier d &&", "--format csv", earlier + csvDays},
      {"missing, no header", "rm -f d &&", "--no-header", fixedDays},
  };
  // Must exist before the loop, whose third case copies it to d.
  write("earlier", earlier);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The status is checked first, since a failed run could leave d as the setup made it.
    EXPECT_EQ(0, run(c.setup, std::string("--append -o d ") + c.format + " obs.txt").status);
    EXPECT_EQ(c.expected, read("d"));
  }
}

}  // namespace
}  // namespace tervale
