#!/usr/bin/env bash
# Configures and builds the libraries and the extension module into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
export PATH="$PWD/.venv/bin:$PATH"
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE="$PWD/.venv/bin/python" >/dev/null
fi
cmake --build build -- -j"${ZN_JOBS:-$(nproc)}"
