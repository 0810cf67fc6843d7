#!/usr/bin/env bash
# The program as a user installs it: a build without GoogleTest, `cmake --install` into a
# scratch prefix and the installed binary run in both modes, the installed README's links
# followed, the Debian package built, listed, installed, run and removed, the manual pages
# rendered with warnings as errors, the bash completion sourced and asked, and the plot
# script run on the bundled examples.
set -euo pipefail
cd "$(dirname "$0")/.."

python=python3
python_has_matplotlib() { "$python" -c 'import matplotlib' 2>/dev/null; }
python_has_matplotlib || python=/usr/bin/python3
missing=()
command -v dpkg-shlibdeps >/dev/null || missing+=(dpkg-dev)
command -v man >/dev/null || missing+=(man-db)
command -v groff >/dev/null || missing+=(groff-base)
python_has_matplotlib || missing+=(python3-matplotlib)
if [ ${#missing[@]} -gt 0 ] && command -v apt-get >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=300 "${missing[@]}"
fi

fail() { echo "install-check: $*" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A user build: no GoogleTest looked for, only the program built.
build=build/ci-install
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTERVALE_WERROR=ON -DTERVALE_BUILD_TESTS=OFF >/dev/null
! grep -qi gtest "$build/CMakeCache.txt" || fail "a build without tests looked for GoogleTest"
cmake --build "$build" -j "${TERVALE_JOBS:-$(nproc)}" --target tervale-daily

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
(cd "$prefix" && find . -type f | sort)
for file in bin/tervale-daily bin/tervale-plot share/man/man1/tervale-daily.1.gz share/man/man1/tervale-plot.1.gz \
    share/bash-completion/completions/tervale-daily share/doc/tervale-daily/README.md \
    share/doc/tervale-daily/copyright share/doc/tervale-daily/docs/output-format.md; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
program=$prefix/bin/tervale-daily
version=$(sed -n 's/^project(tervale_daily VERSION \([^ ]*\).*/\1/p' CMakeLists.txt)
[ "$("$program" --version | head -n 1)" = "tervale-daily $version" ] || fail "--version does not say $version"
"$program" -V | sed -n 2p | grep -Eq 'with (ISA-L|zlib)$' || fail "--version does not name the gzip library"

# Every link of the installed README leads to an installed file.
doc=$prefix/share/doc/tervale-daily
links=$(grep -o '](\([^)]*\))' "$doc/README.md" | sed 's/^](//; s/)$//' | grep -v '^[a-z]*://' || true)
[ -n "$links" ] || fail "the README has no link to check"
for link in $links; do
  if [ "${link#\#}" != "$link" ]; then
    # A link within the README: a heading of that name must be there.
    grep -Eqi "^#+ $(printf '%s' "${link#\#}" | sed 's/-/[- ]/g')\$" "$doc/README.md" ||
      fail "the installed README links to $link, a heading it does not have"
    continue
  fi
  [ -f "$doc/${link%%#*}" ] || fail "the installed README links to $link, which is not installed"
done

# The installed binary on the bundled example, from the command line and from a
# parameter file.
expected=tests/data/daily-sample.expected
"$program" examples/hourly-sample.txt > "$scratch/daily.txt"
cmp "$scratch/daily.txt" "$expected" || fail "command-line run differs from $expected"
mkdir -p "$scratch/job/Tervale"
cp examples/hourly-sample.txt "$scratch/job/hourly.txt"
printf 'hourly.txt\ndaily.txt\n' > "$scratch/job/Tervale/Param.txt"
(cd "$scratch/job" && "$program")
cmp "$scratch/job/daily.txt" "$expected" || fail "parameter-file run differs from $expected"

# The manual pages render without a warning.
for page in "$prefix"/share/man/man1/*.1.gz; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): man page warnings: $warnings"
  zcat "$page" | groff -ww -z -man 2>&1 | { ! grep .; } || fail "groff warns on $(basename "$page")"
done
page=$prefix/share/man/man1/tervale-daily.1.gz

# Every option --help names is in the manual page and the completion.
completion=$prefix/share/bash-completion/completions/tervale-daily
for option in $("$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  zcat "$page" | grep -q -- "${option//-/\\\\-}" || fail "$option is not in docs/tervale-daily.1.in"
  grep -q -- "$option" "$completion" || fail "$option is not in completions/tervale-daily.bash"
done

# The completion: registered, and it completes options, --format values and files.
COMPLETION=$completion bash -c '
  set -eu
  source "$COMPLETION"
  complete -p tervale-daily | grep -q _tervale_daily
  ask() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _tervale_daily; echo "${COMPREPLY[*]}"; }
  [ "$(ask tervale-daily --for)" = --format ]
  [ "$(ask tervale-daily --format c)" = csv ]
  [ "$(ask tervale-daily --format = f)" = fixed ]
  [ "$(ask tervale-daily --no-h)" = --no-header ]
  [ "$(ask tervale-daily -o examples/hourly-sam)" = examples/hourly-sample.txt ]
  [ "$(ask tervale-daily --strict examples/hourly-sam)" = examples/hourly-sample.txt ]
' || fail "the bash completion does not answer as expected"

# The Debian package: version from the project, dependencies from the libraries used,
# the three installed files; installed with dpkg, run, removed.
(cd "$build" && rm -f ./*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$build"/tervale-daily_"$version"_*.deb)
dpkg-deb --info "$deb"
contents=$(dpkg-deb --contents "$deb")
echo "$contents"
dpkg-deb --field "$deb" Depends | grep -q 'libc6 (>=' || fail "the package names no libc6 dependency"
[ "$(dpkg-deb --field "$deb" Recommends)" = python3-matplotlib ] || fail "the package does not recommend matplotlib"
for file in ./usr/bin/tervale-daily ./usr/bin/tervale-plot ./usr/share/man/man1/tervale-daily.1.gz \
    ./usr/share/man/man1/tervale-plot.1.gz ./usr/share/doc/tervale-daily/copyright \
    ./usr/share/bash-completion/completions/tervale-daily; do
  grep -q " $file$" <<<"$contents" || fail "not in the package: $file"
done
if [ "$(id -u)" = 0 ]; then
  (
    flock 9
    apt-get install -y -qq -o DPkg::Lock::Timeout=300 "$PWD/$deb" >/dev/null
    [ "$(/usr/bin/tervale-daily --version | head -n 1)" = "tervale-daily $version" ] ||
      fail "the packaged program does not run"
    /usr/bin/tervale-daily examples/hourly-sample.txt | cmp - "$expected" ||
      fail "the packaged program's output differs from $expected"
    dpkg -r tervale-daily >/dev/null
  ) 9>/tmp/tervale-daily-package.lock
else
  echo "not root: the package was built but not installed"
fi

# The installed plot script on the CSV of the bundled example (three stations): a PNG of
# the one asked for, and clear refusals of an open choice and of a file that is not CSV.
plot=$prefix/bin/tervale-plot
"$program" --format csv examples/hourly-sample.txt > "$scratch/daily.csv"
"$python" "$plot" "$scratch/daily.csv" --station 725300 -o "$scratch/daily.png"
[ "$(head -c 8 "$scratch/daily.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
  fail "the plot script wrote no PNG"
{ ! "$python" "$plot" "$scratch/daily.csv" -o "$scratch/all.png" 2>"$scratch/err" &&
  grep -q '^tervale-plot: .*choose one with --station' "$scratch/err"; } || fail "the plot script drew 3 stations"
{ ! "$python" "$plot" "$scratch/daily.txt" -o "$scratch/not.png" 2>"$scratch/err" &&
  grep -q 'not a daily CSV file' "$scratch/err"; } || fail "the plot script took a fixed-column file"

# Substituted totals (letter I) are no measurement: the precipitation title of a station
# that reports no amounts sums no 0.0 I day, and that of an airport counts them apart.
title_of() {
  "$program" -o "$scratch/title.csv" "$1"
  "$python" - "$scratch/title.csv" <<'PY'
import sys
sys.path.insert(0, "tools")
import plot_daily as plot
days, col = plot.series(plot.pick(plot.read_days(sys.argv[1]), None, None, sys.argv[1]))
print(plot.precipitation_title(col))
PY
}
[ "$(title_of examples/710633-99999-2014.gz)" = "Precipitation: no measured total (160 days of 0.0 I, not counted)" ] ||
  fail "the plot's title counts substituted totals: $(title_of examples/710633-99999-2014.gz)"
[ "$(title_of examples/725300-94846-2014.gz)" = \
  "Precipitation, 981 mm in all (256 days with a measured total, 105 days of 0.0 I, not counted)" ] ||
  fail "the plot's title of 725300-94846 in 2014: $(title_of examples/725300-94846-2014.gz)"

echo "install-check: passed"
