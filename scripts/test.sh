#!/usr/bin/env bash
# Installs what is needed, builds everything and runs the test suites.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
(cd build && ctest --output-on-failure)
.venv/bin/python -m pytest -q tests "$@"
