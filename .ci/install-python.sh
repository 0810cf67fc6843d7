#!/usr/bin/env bash
# The Python package builds against Debian's interpreter (/usr/bin/python3) and its
# packages: pybind11, the interpreter's headers, numpy, pandas, pytest, and dask with its
# distributed scheduler for the cluster form. Installs what is missing.
set -euo pipefail
python=/usr/bin/python3
missing=()
[ -f /usr/include/pybind11/pybind11.h ] || missing+=(pybind11-dev)
"$python" -c 'import pybind11' 2>/dev/null || missing+=(python3-pybind11)
[ -n "$("$python" -c 'import sysconfig; import os; print(os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")) or "")' 2>/dev/null)" ] ||
  missing+=(python3-dev)
for module in numpy:python3-numpy pandas:python3-pandas pytest:python3-pytest dask.dataframe:python3-dask \
    distributed:python3-distributed setuptools:python3-setuptools wheel:python3-wheel pip:python3-pip \
    ensurepip:python3-venv; do
  "$python" -c "import ${module%%:*}" 2>/dev/null || missing+=("${module#*:}")
done
if [ ${#missing[@]} -gt 0 ] && command -v apt-get >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=300 "${missing[@]}"
fi
