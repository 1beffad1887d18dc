#!/usr/bin/env bash
# Builds the program and the device simulator (build/tools/devsim/devsim) and
# starts the program; arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target veltrano devsim
exec build/src/veltrano "$@"
