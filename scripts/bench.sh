#!/usr/bin/env bash
# Installs the benchmark peers (benchmarks/requirements.txt) into the venv,
# builds the module and runs benchmarks/run.py with the arguments given
# (--smoke: the equality gate alone, as CI runs it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
mkdir -p build/logs
if ! .venv/bin/python -m pip install -q --disable-pip-version-check -r benchmarks/requirements.txt >build/logs/bench-pip.log 2>&1; then
  grep -v '^WARNING: Location' build/logs/bench-pip.log >&2 || true
  exit 1
fi
bash scripts/build.sh
.venv/bin/python benchmarks/run.py "$@"
