#!/usr/bin/env bash
# Builds the program and the device simulator (build/tools/devsim/devsim) and
# starts the program; arguments go to the program. The program is a window on
# an X display: DISPLAY must name one.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target veltrano devsim
if [ -z "${DISPLAY:-}" ]; then
  echo "No X display: set DISPLAY (e.g. run this in a desktop session, or start Xvfb :1 & and DISPLAY=:1)." >&2
  echo "The program is built: build/src/veltrano" >&2
  exit 1
fi
exec build/src/veltrano "$@"
