#!/usr/bin/env bash
# The container tests under AddressSanitizer: builds the libraries and the
# module with -fsanitize=address into build/asan (a build tree of its own,
# without the C++ tests) and runs tests/containers against that module, with
# the sanitizer's runtime preloaded into the interpreter and into the
# subprocesses the tests start. A report fails the test that caused it (the
# subprocess cases check the return code and standard error). Not part of CI:
# a cold build of this tree takes as long as the main one. Extra arguments go
# to pytest.
set -euo pipefail
cd "$(dirname "$0")/.."
export PATH="$PWD/.venv/bin:$PATH"
tree=build/asan
if [ ! -f "$tree/build.ninja" ]; then
  cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZN_BUILD_TESTS=OFF \
    -DPython_EXECUTABLE="$PWD/.venv/bin/python" \
    -DCMAKE_C_FLAGS="-fsanitize=address -fno-omit-frame-pointer" \
    -DCMAKE_CXX_FLAGS="-fsanitize=address -fno-omit-frame-pointer" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address" \
    -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address" >/dev/null
fi
cmake --build "$tree" -- -j"${ZN_JOBS:-$(nproc)}"
# The interpreter is not instrumented, so the runtime comes first, and the C++
# runtime with it (the sanitizer finds the functions it intercepts, such as
# __cxa_throw, only in libraries loaded by then). The leak report stays off:
# the interpreter keeps objects alive at exit.
export LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so.6)"
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:halt_on_error=1"
export ZN_BUILD_PYTHON="$PWD/$tree/python"
exec .venv/bin/python -m pytest -q -p no:cacheprovider -o pythonpath="$tree/python ." tests/containers "$@"
