#!/usr/bin/env bash
# Installs what the build needs: Debian packages and a pinned Python 3.12 venv.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES="build-essential ccache libeigen3-dev libboost-dev libpolyclipping-dev libtiff-dev libpng-dev libjpeg-dev
  zlib1g-dev libdeflate-dev liblzma-dev libzstd-dev libcereal-dev nettle-dev libssl-dev libfreetype-dev hershey-fonts-data
  fonts-dejavu-core rapidjson-dev"
missing=""
for p in $APT_PACKAGES; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
fi

find_python() {
  if command -v pyenv >/dev/null 2>&1; then
    for p in "$(pyenv root)"/versions/3.12*/bin/python3.12; do
      [ -x "$p" ] && { echo "$p"; return; }
    done
  fi
  for p in python3.12 /usr/bin/python3.12 /usr/local/bin/python3.12; do
    command -v "$p" >/dev/null 2>&1 && "$p" -c 'import sys' 2>/dev/null && { command -v "$p"; return; }
  done
  echo "CPython 3.12 not found (install it, e.g. with pyenv)" >&2
  exit 1
}

if [ ! -x .venv/bin/python ] || ! .venv/bin/python -c 'import sys; assert sys.version_info[:2] == (3, 12)' 2>/dev/null; then
  rm -rf .venv
  "$(find_python)" -m venv .venv
fi
# pip's log goes to the build tree; on failure its errors are shown.
mkdir -p build/logs
if ! .venv/bin/python -m pip install -q --disable-pip-version-check -r requirements.txt >build/logs/setup-pip.log 2>&1; then
  grep -v '^WARNING: Location' build/logs/setup-pip.log >&2 || true
  exit 1
fi
