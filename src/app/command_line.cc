/*
 * Turns the argument list into a CommandLine, or throws UsageError at the first thing that cannot
 * be followed. One table of options drives everything: the parser finds an entry by long name,
 * unique prefix or letter, fetches its value if it takes one, and calls the entry's function,
 * which checks the text and stores it. Plain arguments are gathered as inputs along the way. Rules
 * that involve two options wait until the last argument has been taken, so options may come in any
 * order. Files are not opened here; paths and list names are only recorded for the run.
 */
#include "app/command_line.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace tervale {

namespace {

// One option: its long name, its short letter (0: none), and what it does with the
// command line; `apply` takes the option's value when `takesValue`.
struct Option {
  const char* name;
  char letter;
  bool takesValue;
  // A null pointer marks the output option, which Parser::apply handles itself because it needs
  // the parser's own state. Options without a value are called with an empty string.
  void (*apply)(CommandLine& line, const std::string& value);
};

// The format's name in any case: "csv", "CSV" and "Csv" are one format.
void setFormat(CommandLine& line, const std::string& value) {
  // Lowercasing works on a copy so that the error message can quote the value as it was typed.
  std::string name = value;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  if (name == "fixed") {
    line.format = DailyFormat::fixed;
  } else if (name == "csv") {
    line.format = DailyFormat::csv;
  } else {
    throw UsageError("unknown format '" + value + "' (fixed or csv)");
  }
  // Fixed is also the default format, so the value alone cannot tell "--format fixed" from no
  // option. commandLineJob needs the difference: it lets a .csv output name choose CSV only while
  // this flag is false.
  line.formatGiven = true;
}

// A whole number from 1 to `most`, the value of `option`.
long long positiveNumber(const char* option, const std::string& value, long long most) {
  // Digits are gathered by hand, so a sign, a blank or a trailing letter is refused: "4x" goes 4,
  // then -1, and fails the range test below. Leading zeros are accepted, "008" being 8.
  long long number = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') number = -1;
    if (number < 0) break;
    number = number * 10 + (c - '0');
    // Stopping as soon as the limit is passed keeps a long run of digits from overflowing: with a
    // limit of 1024, "99999999" stops at 9999. The callers' limits are at most 2^30, so one more
    // multiplication by ten always fits in a long long.
    if (number > most) break;
  }
  if (value.empty() || number < 1 || number > most) {
    throw UsageError(std::string("option --") + option + " takes a whole number from 1 to " + std::to_string(most) +
                     ", not '" + value + "'");
  }
  return number;
}

void setJobs(CommandLine& line, const std::string& value) {
  // The limit also makes the narrowing to int lossless. A typed 0 is refused, since 0 in `jobs`
  // stands for the default of one thread per core.
  line.jobs = static_cast<int>(positiveNumber("jobs", value, 1024));
}

void setChunkSize(CommandLine& line, const std::string& value) {
  // From 1 byte to 1073741824 bytes. As with the jobs, 0 is kept for "not given" and cannot be
  // typed.
  line.chunkSize = static_cast<std::size_t>(positiveNumber("chunk-size", value, 1LL << 30));
}

// "ID[,ID...]": stations as USAF-WBAN, or @FILE for a list of them, one a line.
void addStations(CommandLine& line, const std::string& value) {
  std::string_view rest = value;
  // Takes one item per turn. For "725300-94846,@list.txt" the comma is at 12, so the station is
  // added and 13 characters are dropped; the second turn finds no comma, takes all that is left as
  // the item, and returns. A trailing comma leaves an empty item, which is parsed like the others
  // instead of being ignored.
  for (;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    if (item.size() > 1 && item[0] == '@') {
      // Only the path after the '@' is kept; commandLineJob reads the list later and adds its
      // stations to the job's copy of the selection. A lone "@" names no file and falls through to
      // the station parser.
      line.stationLists.emplace_back(item.substr(1));
      line.selection.restrictToStationsAdded();
    } else if (const std::optional<StationIdentity> id = parseStationIdentity(item)) {
      line.selection.addStation(*id);
    } else {
      throw UsageError("option --station takes stations as USAF-WBAN (725300-94846) or @FILE, not '" +
                       std::string(item) + "'");
    }
    if (comma == std::string_view::npos) return;
    rest.remove_prefix(comma + 1);
  }
}

// Shared by --from and --to; `option` serves only to name the right one in the error. Whether the
// two dates are in order is checked at the end of Parser::parse, when both are known.
int32_t isoDate(const char* option, const std::string& value) {
  const std::optional<int32_t> date = parseIsoDate(value);
  if (!date) throw UsageError(std::string("option --") + option + " takes a date as YYYY-MM-DD, not '" + value + "'");
  return *date;
}

void setFrom(CommandLine& line, const std::string& value) { line.selection.setFrom(isoDate("from", value)); }
void setTo(CommandLine& line, const std::string& value) { line.selection.setTo(isoDate("to", value)); }

void setUnwritten(CommandLine& line, const std::string& value) {
  // An empty name has to be refused here, because an empty `unwritten` means that no table was
  // asked for and the option would be dropped silently.
  if (value.empty()) throw UsageError("the file name of --unwritten is empty");
  line.unwritten = value;
}

// The output has no `apply`: the parser keeps apart whether one was given, so that a
// second one is refused even when the first named "-".
constexpr Option kOptions[] = {
    {"append", 0, false, [](CommandLine& l, const std::string&) { l.append = true; }},
    {"archive", 0, false, [](CommandLine&, const std::string&) {}},  // the default reading; kept for scripts
    {"chunk-size", 0, true, setChunkSize},
    {"format", 0, true, setFormat},
    {"from", 0, true, setFrom},
    {"help", 'h', false, [](CommandLine& l, const std::string&) { l.help = true; }},
    {"jobs", 'j', true, setJobs},
    {"keep-going", 0, false, [](CommandLine& l, const std::string&) { l.keepGoing = true; }},
    {"no-header", 0, false, [](CommandLine& l, const std::string&) { l.noHeader = true; }},
    {"output", 'o', true, nullptr},
    {"progress", 0, false, [](CommandLine& l, const std::string&) { l.progress = true; }},
    {"quiet", 'q', false, [](CommandLine& l, const std::string&) { l.quiet = true; }},
    {"station", 0, true, addStations},
    {"stats", 0, false, [](CommandLine& l, const std::string&) { l.stats = true; }},
    {"strict", 0, false, [](CommandLine& l, const std::string&) { l.strict = true; }},
    {"to", 0, true, setTo},
    {"unwritten", 0, true, setUnwritten},
    {"version", 'V', false, [](CommandLine& l, const std::string&) { l.version = true; }},
};

// Edits that turn `a` into `b`: a letter inserted, removed, replaced, or two neighbours
// swapped ("fromat" is one edit from "format").
std::size_t editDistance(std::string_view a, std::string_view b) {
  // d[i][j] holds the edits from the first i letters of `a` to the first j letters of `b`. Row 0
  // and column 0 are pure insertions and removals, and the answer is in the last cell.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t replace = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, replace});
      // The swap looks two letters back in both names, hence the guard on i and j. For "fromat"
      // and "format", "fro" becomes "for" at d[3][3] = d[1][1] + 1 = 1; the letters "mat" then
      // agree, and the result stays 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// "unknown option '--fromat'", with the options nearest to the name when one is near:
// at most two edits away, and fewer edits than the name has letters.
std::string unknownOption(const std::string& name) {
  constexpr std::size_t kNearest = 2;
  // The bound falls with short names so that a suggestion shares something with what was typed:
  // two letters allow one edit, one letter none. An empty name gets 0, which also keeps size() - 1
  // from wrapping around.
  std::size_t best = std::min(kNearest, name.empty() ? 0 : name.size() - 1);
  std::vector<const char*> nearest;
  for (const Option& option : kOptions) {
    const std::size_t distance = editDistance(name, option.name);
    if (distance > best) continue;
    // A strictly nearer option discards those found before it, while an equal one joins them. For
    // "fromat", "format" at distance 1 lowers the bound, so "from" at distance 2 is then passed
    // over.
    if (distance < best) nearest.clear();
    best = distance;
    nearest.push_back(option.name);
  }
  std::string message = "unknown option '--" + name + "'";
  for (std::size_t i = 0; i < nearest.size(); ++i) {
    // Three names read "'--a', '--b' or '--c'". The first test must come before the last-name
    // test, or a single suggestion would begin with " or ".
    message += (i == 0 ? "; did you mean " : i + 1 == nearest.size() ? " or " : ", ");
    message += std::string("'--") + nearest[i] + "'";
  }
  return nearest.empty() ? message : message + "?";
}

// Serves one parse: the results build up in `line_`, and `arguments_` is a reference, so the
// caller's vector must outlive the parser.
class Parser {
 public:
  explicit Parser(const std::vector<std::string>& arguments) : arguments_(arguments) {}

  CommandLine parse() {
    bool optionsEnded = false;
    // The position is a member because takeNextArgument moves it on when an option consumes the
    // following argument; the loop's own increment then steps past that value.
    for (index_ = 0; index_ < arguments_.size(); ++index_) {
      const std::string& argument = arguments_[index_];
      // Testing `optionsEnded` first makes everything after "--" an input, even "-q" or a second
      // "--". A lone "-" is caught here too, so the branches below can rely on a second character.
      if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
        line_.inputs.push_back(argument);
      } else if (argument == "--") {
        optionsEnded = true;
      } else if (argument[1] == '-') {
        parseLong(argument.substr(2));
      } else {
        parseShort(argument);
      }
    }
    if (line_.inputs.empty()) line_.inputs.push_back("-");
    // Either option may come first, so this waits for the end. As the output defaults to "-",
    // "--unwritten=-" needs an --output naming a file. Only equal spellings are caught here;
    // UnwrittenTable compares the resolved paths when it opens the file.
    if (!line_.unwritten.empty() && line_.unwritten == line_.output) {
      throw UsageError("the table of --unwritten cannot go where the daily lines go ('" + line_.unwritten + "')");
    }
    if (!line_.selection.datesInOrder()) throw UsageError("the date of --from is after the date of --to");
    return line_;
  }

 private:
  // "--name", "--name=value" or "--name value"; a unique prefix of a name stands for it.
  void parseLong(const std::string& text) {
    // Only the first '=' divides name from value, so "--output=a=b" names the file "a=b".
    const std::size_t equals = text.find('=');
    const std::string name = text.substr(0, equals);
    const Option* found = nullptr;
    std::string candidates;  // the options the name begins, for an ambiguous prefix
    bool ambiguous = false;
    for (const Option& option : kOptions) {
      // A full name wins outright and clears any ambiguity noted earlier, so an option whose name
      // begins another's would still be reachable.
      if (name == option.name) {
        found = &option;
        ambiguous = false;
        break;
      }
      // Every name starts with the empty string, so without the first test "--=x" would be called
      // ambiguous among all options instead of unknown.
      if (!name.empty() && std::string_view(option.name).starts_with(name)) {
        // The second match sets this, and later ones keep it set because `found` is no longer
        // null. "--st" collects "--station, --stats, --strict" and is refused; "--fo" matches only
        // "format" and is accepted.
        ambiguous = found != nullptr;
        candidates += (found == nullptr ? "--" : ", --") + std::string(option.name);
        found = &option;
      }
    }
    if (ambiguous) throw UsageError("option '--" + name + "' is ambiguous: " + candidates);
    if (found == nullptr) throw UsageError(unknownOption(name));
    const std::string spelled = std::string("--") + found->name;
    if (!found->takesValue) {
      // Even an empty value is refused, as in "--quiet=": the presence of the '=' decides, not the
      // text after it.
      if (equals != std::string::npos) throw UsageError("option " + spelled + " takes no value");
      return apply(*found, "");
    }
    if (equals != std::string::npos) return apply(*found, text.substr(equals + 1));
    apply(*found, takeNextArgument(spelled));
  }

  // "-abc" as "-a -b -c"; the first letter that takes a value takes the rest of the
  // argument, or the next argument when nothing follows it.
  void parseShort(const std::string& argument) {
    for (std::size_t i = 1; i < argument.size(); ++i) {
      const Option* found = nullptr;
      for (const Option& option : kOptions) {
        // Letter 0 means that the option has no short form, so it must not match a zero character
        // in the argument.
        if (option.letter != 0 && option.letter == argument[i]) found = &option;
      }
      if (found == nullptr) throw UsageError(std::string("unknown option '-") + argument[i] + "'");
      if (!found->takesValue) {
        apply(*found, "");
        continue;
      }
      const std::string spelled = std::string("-") + found->letter;
      // In "-qo FILE", q is applied, then o ends the argument and takes FILE; in "-oq" the file is
      // "q". The '=' has no special meaning here, so "-o=x" gives the value "=x". The return is
      // needed because the remaining letters were the value, not options.
      apply(*found, i + 1 < argument.size() ? argument.substr(i + 1) : takeNextArgument(spelled));
      return;
    }
  }

  std::string takeNextArgument(const std::string& spelled) {
    if (index_ + 1 == arguments_.size()) throw UsageError("option " + spelled + " needs a value");
    // The next argument is taken whatever it looks like, so "-o -q" names a file "-q" and "-o --"
    // does not end the options.
    return arguments_[++index_];
  }

  void apply(const Option& option, const std::string& value) {
    // The setters overwrite plain values, so the last --jobs, --chunk-size, --format or
    // --unwritten counts, whereas repeated --station options add up.
    if (option.apply != nullptr) return option.apply(line_, value);
    // The output: one only, even when the first given was "-".
    if (outputGiven_) throw UsageError("only one output may be given");
    if (value.empty()) throw UsageError("the output file name is empty");
    outputGiven_ = true;
    line_.output = value;
  }

  const std::vector<std::string>& arguments_;
  std::size_t index_ = 0;
  bool outputGiven_ = false;
  CommandLine line_;
};

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) { return Parser(arguments).parse(); }

std::string usageText() {
  // This text is written by hand and not built from `kOptions`, so an option added, renamed or
  // given other limits has to be changed in both places.
  return "Usage: tervale-daily [OPTION]... [INPUT]...\n"
         "       tervale-daily\n"
         "\n"
         "Turns hourly surface weather observations into daily station summaries.\n"
         "\n"
         "With no arguments the run is configured by the parameter file Tervale/Param.txt under\n"
         "the working directory: line 1 the input path, line 2 the output path, and an optional\n"
         "line 3 'APPEND' to append to the output instead of emptying it and writing the header.\n"
         "\n"
         "With arguments the parameter file is not read:\n"
         "  INPUT...          hourly files read one after another as one stream; '-' or none is\n"
         "                    standard input; gzip-compressed files are recognised and inflated\n"
         "  -o, --output=FILE write the daily file to FILE ('-', the default, is standard output);\n"
         "                    a FILE named *.gz is written gzip-compressed\n"
         "  --format=FORMAT   'fixed': fixed-column lines ending in CR LF; 'csv': a row of\n"
         "                    column names, then comma-separated rows ending in LF (any case);\n"
         "                    without it, CSV when FILE is named *.csv or *.csv.gz, else fixed\n"
         "  --no-header       write no header line or row\n"
         "  --append          keep FILE's content and append (with a header only when FILE is\n"
         "                    missing or empty); a file of the other format is refused, and a\n"
         "                    .gz FILE gets a gzip member more\n"
         "  --strict          the parameter file's reading rules: lines of at most 1024\n"
         "                    characters, additional-data counts up to 919, and the additional\n"
         "                    data walked through the 68 groups of the decoding table only;\n"
         "                    without it, today's archive files are read: lines of any length,\n"
         "                    every group of the record format stepped over by its length, and\n"
         "                    the daily and monthly summary records (SOD, SOM) skipped\n"
         "  --archive         accepted for older scripts; today's files are read by default\n"
         "  -q, --quiet       no warnings on standard error\n"
         "  --stats           one summary line on standard error at the end\n"
         "  --progress        show a status line on standard error when it is a terminal\n"
         "  --station=ID,...  write only the station-days of these stations, each as\n"
         "                    USAF-WBAN like the archive's file names (725300-94846), or\n"
         "                    @FILE for a file of them, one a line; may be given again\n"
         "  --from=DATE       write only the station-days from DATE (YYYY-MM-DD) on\n"
         "  --to=DATE         write only the station-days up to DATE, included; the days\n"
         "                    written keep the values of a run that writes all of them\n"
         "  --unwritten=FILE  write a CSV table of the station-days summarised and not\n"
         "                    written, with the reason: few_temperatures (fewer than four\n"
         "                    hourly temperatures) or mean_rejected (the mean and the limit\n"
         "                    it lies beyond, degC)\n"
         "  --keep-going      leave out an input that fails (cannot be opened, damaged\n"
         "                    compressed data, a malformed record, no hourly record file)\n"
         "                    as if it had not been given, go on with the others, and end\n"
         "                    with the error line of each one left out (exit status 1)\n"
         "  -j, --jobs=N      summarize on N threads (default: one per online core, also\n"
         "                    with the parameter file); the output is the same for every N\n"
         "  --chunk-size=B    cut the stream into chunks of about B bytes, where the station\n"
         "                    changes, for the threads (default 8 MiB for a single plain file,\n"
         "                    1 MiB otherwise); a knob for tuning and testing that changes only\n"
         "                    the speed\n"
         "  -h, --help        print this text\n"
         "  -V, --version     print the version and the gzip library\n"
         "\n"
         "Warnings (at most 10, then a count) tell of station-days whose records do not stand\n"
         "together, of dates that go backwards, and of appended days that may be there already.\n"
         "\n"
         "Exit status: 0 success, 1 a file could not be read or written or a record is\n"
         "malformed (one error line on standard error), 2 a usage error.\n";
}

}  // namespace tervale
