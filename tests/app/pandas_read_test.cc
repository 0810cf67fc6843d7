// End-to-end: the CSV output loads into a pandas dataframe with the one line the README
// gives, with the column names, types and missing values a user expects. Skipped, with
// a message, where no python3 with pandas is installed (Debian: python3-pandas).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "generator/hourly_generator.h"
#include "support/real_files.h"
#include "support/scratch_run.h"

namespace tervale {
namespace {

namespace fs = std::filesystem;

// The first python3 that can import pandas, or "".
std::string pythonWithPandas() {
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    // One status covers both conditions: it is 0 only if the interpreter starts and the import
    // succeeds.
    const std::string probe = std::string(python) + " -c 'import pandas' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return python;
  }
  return "";
}

// The fixed-width file is the reference for the CSV. Opening it with newline="" keeps the "\r\n"
// ends, and [1:-1] drops the header and the empty piece after the last end: a header and two days
// split into four pieces, of which two stay. Station and wban are read as text to keep leading
// zeros. A float64 column can hold NaN, while int64 shows that no value is missing. A failed
// assert gives a non-zero exit status.
constexpr const char* kCheck = R"(
import sys
import pandas as pd
df = pd.read_csv("daily.csv", dtype={"station": str, "wban": str}, parse_dates=["date"])
fixed = open("daily.txt", newline="").read().split("\r\n")[1:-1]
assert len(df) == len(fixed) > 0, (len(df), len(fixed))
assert not any(c.startswith("Unnamed") for c in df.columns), list(df.columns)
assert len(df.columns) == 33, list(df.columns)
assert df["station"].str.fullmatch(r"\d{6}").all() and df["wban"].str.fullmatch(r"\d{5}").all()
assert list(df["station"]) == [line[0:6] for line in fixed]
assert str(df["date"].dtype).startswith("datetime64"), df["date"].dtype
assert list(df["date"].dt.strftime("%Y %m %d")) == [line[14:24] for line in fixed]
for name in ["temp", "dewp", "slp", "stp", "visib", "wdsp", "mxspd", "gust", "max", "min", "prcp", "sndp"]:
    assert df[name].dtype == "float64", (name, df[name].dtype)
    placeholder = 9999.9 if name in ("slp", "stp") else 999.9  # a pressure of 999.9 hPa is a value
    assert not (df[name] == placeholder).any(), name  # placeholders are NaN
for name in ["temp_count", "dewp_count", "max_flag", "min_flag", "fog", "rain", "snow", "hail", "thunder", "tornado"]:
    assert df[name].dtype == "int64", (name, df[name].dtype)
temps = [float(line[26:32]) for line in fixed]
assert abs(df["temp"].mean() - sum(temps) / len(temps)) < 1e-9
assert df[sys.argv[1]].isna().any(), "some missing value is NaN"
print(len(df), "days")
)";

// The line of the output document that makes the letter-I totals missing, run as written
// there on a station that reports no amounts: every 0.0 I becomes NaN, nothing else does.
constexpr const char* kLetterI = R"(
import sys
import pandas as pd
df = pd.read_csv("daily.csv", dtype={"station": str, "wban": str}, parse_dates=["date"])
substituted = df["prcp_flag"] == "I"
assert substituted.sum() > 100 and (df.loc[substituted, "prcp"] == 0.0).all(), substituted.sum()
missing = df["prcp"].isna().sum()
exec(open("letter-i.py").read())
assert df.loc[substituted, "prcp"].isna().all()
assert df["prcp"].isna().sum() == missing + substituted.sum()
print(substituted.sum(), "totals of letter I made missing")
)";

// The block of `document` after `marker`, between ```python and ```; empty when absent.
std::string pythonBlock(const std::string& document, const std::string& marker) {
  std::ifstream in(std::string(TERVALE_SOURCE_DIR) + "/" + document, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t at = text.find(marker);
  const std::size_t begin = at == std::string::npos ? at : text.find("```python\n", at);
  const std::size_t end = begin == std::string::npos ? begin : text.find("```", begin + 10);
  return end == std::string::npos ? "" : text.substr(begin + 10, end - begin - 10);
}

class PandasRead : public testing::ScratchRun {
 protected:
  // Runs `script` in the scratch folder with `python`; its output, and its status in `status`.
  std::string runPython(const std::string& python, const std::string& script, int& status) {
    const std::string command = "cd '" + dir_.string() + "' && " + python + " " + script + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "popen failed";
    std::string output;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    status = ::pclose(pipe);
    return output;
  }
};

TEST_F(PandasRead, TheOutputDocumentsLineMakesLetterITotalsMissing) {
  const std::string python = pythonWithPandas();
  if (python.empty()) GTEST_SKIP() << "no python3 with pandas (Debian package python3-pandas): pandas test skipped";
  const std::string line = pythonBlock("docs/output-format.md", "<!-- letter I as missing -->");
  ASSERT_NE("", line) << "no letter-I line in docs/output-format.md";
  write("letter-i.py", line);
  write("check.py", kLetterI);
  ASSERT_EQ(0, run("", "-o daily.csv '" + testing::bundledRealFile("710633-99999-2014").string() + "'").status);
  int status = -1;
  const std::string output = runPython(python, "check.py", status);
  EXPECT_EQ(0, status) << output;
  EXPECT_NE(std::string::npos, output.find("160 totals of letter I made missing")) << output;
}

TEST_F(PandasRead, TheReadmeLineLoadsTheCsv) {
  const std::string python = pythonWithPandas();
  if (python.empty()) GTEST_SKIP() << "no python3 with pandas (Debian package python3-pandas): pandas test skipped";
  write("check.py", kCheck);
  write("generated.txt", generator::generateHourlyInput(300000));
  struct Case { std::string input; const char* someMissing; };
  const std::vector<Case> cases = {{path("generated.txt").string(), "sndp"},
                                   {testing::bundledRealFile("725300-94846-2014").string(), "gust"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ASSERT_EQ(0, run("", "-o daily.txt '" + c.input + "'").status);
    ASSERT_EQ(0, run("", "--format csv -o daily.csv '" + c.input + "'").status);
    int status = -1;
    const std::string output = runPython(python, std::string("check.py ") + c.someMissing, status);
    EXPECT_EQ(0, status) << output;
    EXPECT_NE(std::string::npos, output.find(" days")) << output;
  }
}

}  // namespace
}  // namespace tervale
