#!/usr/bin/env bash
# Installs the module with `pip install .` as a new user does: from a fresh
# clone of the checked-out commit in a temporary folder (nothing built or
# downloaded there before, no saved source package named), into a fresh
# virtual environment; then imports it and runs the example program from
# another directory. Uncommitted changes are not part of the check.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
bash scripts/setup.sh
BASE="$(.venv/bin/python -c 'import sys; print(sys.base_prefix)')/bin/python3.12"
mkdir -p build/logs
WORK="$(mktemp -d "${TMPDIR:-/tmp}/zn-install-check.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
git clone --quiet --no-local --no-hardlinks "$ROOT" "$WORK/src"
git -C "$WORK/src" checkout --quiet --detach "$(git rev-parse HEAD)"
"$BASE" -m venv "$WORK/venv"
PY="$WORK/venv/bin/python"
export CMAKE_BUILD_PARALLEL_LEVEL="${ZN_JOBS:-$(nproc)}"
unset ZN_ZXING_SDIST ZN_DOWNLOAD_DIR
if ! (cd "$WORK/src" && "$PY" -m pip install -q --disable-pip-version-check . >"$ROOT/build/logs/install-pip.log" 2>&1); then
  grep -v '^WARNING: Location' build/logs/install-pip.log >&2 || true
  exit 1
fi
mkdir "$WORK/run"
cd "$WORK/run"
"$PY" -c 'import pyzenv, _pyzenv; assert "site-packages" in pyzenv.__file__ and "site-packages" in _pyzenv.__file__'
"$PY" "$ROOT/examples/part_report.py" >/dev/null
echo "pip install . (fresh clone): the installed module imports and runs the example"
