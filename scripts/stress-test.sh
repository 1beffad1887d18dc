#!/usr/bin/env bash
# Runs the test suite while every core is kept busy: one spinning process per
# core, started here and ended here by pid, and ctest running twice as many
# tests at once as there are cores. Not part of CI; the suite must pass it.
# Arguments go to ctest (e.g. -R connection). STRESS_CORES overrides the core
# count, STRESS_BUILD_DIR the build folder (default build), STRESS_BUILD_JOBS
# the build's parallel jobs (default: the core count).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cores=${STRESS_CORES:-$(nproc)}
dir=${STRESS_BUILD_DIR:-build}
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"

echo "=== build $dir"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j "${STRESS_BUILD_JOBS:-$(nproc)}"

busy=()
stop_busy() {
  local pid
  for pid in "${busy[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${busy[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  busy=()
}
trap stop_busy EXIT
trap 'exit 130' INT TERM

for ((i = 0; i < cores; i++)); do
  ( while :; do :; done ) &
  busy+=("$!")
done
echo "=== test $dir under load: ${#busy[@]} busy processes, ctest -j $((2 * cores))"
start=$SECONDS
ctest --test-dir "$dir" --output-on-failure -j "$((2 * cores))" "$@"
echo "=== all tests passed under load in $((SECONDS - start)) s"
