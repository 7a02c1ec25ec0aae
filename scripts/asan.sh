#!/usr/bin/env bash
# The whole test suite, or a long fuzz of every entry, under AddressSanitizer.
# Builds the libraries, the module, the test-only extension and the API
# reference with -fsanitize=address into build/asan (a build tree of its own;
# the C++ test programs are left out) and runs them against that module, with the
# sanitizer's runtime preloaded into the interpreter and into the
# subprocesses the tests and the fuzz start. A report fails the test that
# caused it (the subprocess cases check the return code and standard error);
# in the fuzz it is a crash named by its entry and call. Not part of CI: a
# cold build of this tree takes as long as the main one.
#
# usage: scripts/asan.sh [pytest arguments]       the whole suite (or the tests given)
#        scripts/asan.sh --fuzz [fuzz.py arguments]
#            the long fuzz (tools/fuzz/fuzz.py): seeds 0, 1 and 2, each
#            calling every entry 300 times (about a million calls a seed),
#            four workers; --seed N runs that seed alone.
set -euo pipefail
cd "$(dirname "$0")/.."
export PATH="$PWD/.venv/bin:$PATH"
tree=build/asan
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZN_BUILD_TESTS=ON \
  -DPython_EXECUTABLE="$PWD/.venv/bin/python" \
  -DCMAKE_C_FLAGS="-fsanitize=address -fno-omit-frame-pointer" \
  -DCMAKE_CXX_FLAGS="-fsanitize=address -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address" \
  -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address" >/dev/null
cmake --build "$tree" --target _pyzenv _zntest -- -j"${ZN_JOBS:-$(nproc)}"
# The interpreter is not instrumented, so the runtime comes first, and the C++
# runtime with it (the sanitizer finds the functions it intercepts, such as
# __cxa_throw, only in libraries loaded by then). The leak report stays off:
# the interpreter keeps objects alive at exit. A malloc-style request beyond
# what the sanitizer's allocator serves gives null, as the normal build's
# allocator does for a request it cannot serve (MemoryError); a failing
# operator new still ends the process (the sanitizer does not throw), so the
# tests keep such sizes out of their sanitized runs (tests/helpers.py).
export LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so.6)"
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:halt_on_error=1:allocator_may_return_null=1"
export ZN_BUILD_PYTHON="$PWD/$tree/python"
# The API reference imports the built module: under the same preload.
cmake --build "$tree" --target zn_api_reference
if [ "${1:-}" = "--fuzz" ]; then
  shift
  seeds="0 1 2"
  for arg in "$@"; do
    if [ "$arg" = "--seed" ]; then seeds=""; fi
  done
  status=0
  if [ -z "$seeds" ]; then
    .venv/bin/python tools/fuzz/fuzz.py --build "$tree" --calls 300 --workers 4 --hang 300 "$@" || status=1
  else
    for seed in $seeds; do
      .venv/bin/python tools/fuzz/fuzz.py --build "$tree" --calls 300 --workers 4 --hang 300 --seed "$seed" "$@" \
        || status=1
    done
  fi
  exit $status
fi
exec .venv/bin/python -m pytest -q -p no:cacheprovider -o pythonpath="$tree/python ." "${@:-tests}"
