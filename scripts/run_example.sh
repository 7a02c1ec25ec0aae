#!/usr/bin/env bash
# Installs what is needed, builds the module and runs the example inspection program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
PYTHONPATH="$PWD/build/python" .venv/bin/python examples/part_report.py "$@"
