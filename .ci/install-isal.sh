#!/usr/bin/env bash
# ISA-L's inflate (libisal-dev) for the main build, and its igzip tool (isal) for the
# benchmarks; the sanitizer build is made without it, so that both inflaters are tested.
set -euo pipefail
missing=()
[ -f /usr/include/isa-l/igzip_lib.h ] || missing+=(libisal-dev)
command -v igzip >/dev/null || missing+=(isal)
if [ ${#missing[@]} -gt 0 ] && command -v apt-get >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=300 "${missing[@]}"
fi
