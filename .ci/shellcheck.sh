#!/usr/bin/env bash
# Every shell script of the tree through shellcheck, at its default severity. Scripts are
# found, not listed: a file named *.sh or *.bash, or one whose first line is a shebang
# naming a shell, so that a new script is checked as soon as it is in the tree. Installs
# Debian's shellcheck where it is missing; a machine that cannot install it fails.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v shellcheck >/dev/null && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  { apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=300 shellcheck; } >/dev/null
fi
command -v shellcheck >/dev/null || { echo "shellcheck.sh: shellcheck is not installed" >&2; exit 1; }

# Build folders (build*/ at the top, as .gitignore has them) hold no scripts of the tree.
scripts=()
while IFS= read -r -d '' file; do
  case $file in
    *.sh | *.bash) scripts+=("$file") ;;
    *) head -n 1 -- "$file" | grep -qE '^#!.*[/[:space:]](sh|bash|dash|ksh)([[:space:]]|$)' &&
      scripts+=("$file") ;;
  esac
done < <(find . \( -name .git -o -path './build*' \) -prune -o -type f -print0 | sort -z)
((${#scripts[@]})) || { echo "shellcheck.sh: no shell scripts found" >&2; exit 1; }
echo "shellcheck $(shellcheck --version | sed -n 's/^version: //p'): ${#scripts[@]} scripts"
shellcheck -- "${scripts[@]}"
