#!/usr/bin/env bash
# Installs the module with `pip install .` into a fresh virtual environment
# (build/install-check/venv), then imports it and runs the example program
# from another directory: what a user's own script sees.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
bash scripts/setup.sh
BASE="$(.venv/bin/python -c 'import sys; print(sys.base_prefix)')/bin/python3.12"
rm -rf build/install-check
mkdir -p build/install-check build/logs
"$BASE" -m venv build/install-check/venv
PY="$ROOT/build/install-check/venv/bin/python"
export CMAKE_BUILD_PARALLEL_LEVEL="${ZN_JOBS:-$(nproc)}"
if ! "$PY" -m pip install -q --disable-pip-version-check . >build/logs/install-pip.log 2>&1; then
  grep -v '^WARNING: Location' build/logs/install-pip.log >&2 || true
  exit 1
fi
cd build/install-check
"$PY" -c 'import pyzenv, _pyzenv; assert "site-packages" in pyzenv.__file__ and "site-packages" in _pyzenv.__file__'
"$PY" "$ROOT/examples/part_report.py" >/dev/null
echo "pip install .: the installed module imports and runs the example"
