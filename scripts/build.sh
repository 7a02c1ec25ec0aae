#!/usr/bin/env bash
# Configures and builds the libraries and the extension module into build/
# (ZN_JOBS compile jobs, default: one per core). With --api it then copies
# the API reference the build wrote (build/docs/api.md) over docs/api.md.
set -euo pipefail
cd "$(dirname "$0")/.."
export PATH="$PWD/.venv/bin:$PATH"
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE="$PWD/.venv/bin/python" >/dev/null
fi
cmake --build build -- -j"${ZN_JOBS:-$(nproc)}"
if [ "${1:-}" = "--api" ]; then
  cp build/docs/api.md docs/api.md
  echo "docs/api.md written from build/docs/api.md"
fi
