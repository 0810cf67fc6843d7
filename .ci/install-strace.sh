#!/usr/bin/env bash
# strace, for the tests that inject failed and would-block writes; they skip, saying so,
# where it is missing. Installed from Debian's packages when the machine lacks it and
# the script may install (root with apt-get); otherwise nothing is done.
set -euo pipefail
if command -v strace >/dev/null; then
  exit 0
fi
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq strace; } >/dev/null ||
    echo "strace could not be installed: fault-injection tests will skip"
else
  echo "strace not found and cannot be installed here: fault-injection tests will skip"
fi
