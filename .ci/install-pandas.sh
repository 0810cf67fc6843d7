#!/usr/bin/env bash
# The CSV output is checked by loading it into a pandas dataframe: install Debian's
# python3-pandas where it is missing. Without it the test says it is skipped.
set -uo pipefail
if /usr/bin/python3 -c 'import pandas' 2>/dev/null; then exit 0; fi
if command -v apt-get >/dev/null; then
  { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq python3-pandas; } >/dev/null ||
    echo "python3-pandas could not be installed: the pandas test will be skipped"
fi
exit 0
