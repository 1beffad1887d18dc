#!/usr/bin/env bash
# Builds the benchmark programs and runs each of them in turn; they print
# their figures and assert nothing. Not part of CI. BENCH_BUILD_DIR names the
# build folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
dir=${BENCH_BUILD_DIR:-build}
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
benches=()
for src in bench/bench_*.cpp; do
  benches+=("$(basename "$src" .cpp)")
done
cmake --build "$dir" --target "${benches[@]}" veltrano first_window_map
status=0
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for b in "${benches[@]}"; do
  echo "=== $b"
  "$dir/bench/$b" | tee -a "$out" || { echo "=== $b failed with status $?"; status=1; }
done
echo "=== first_window"
bench/first_window.sh "$dir/src/veltrano" "$dir/bench/first_window_map" || { echo "=== first_window failed with status $?"; status=1; }
# The ratios against their targets, each measured within its program's run.
echo "=== ratios"
grep -h "target" "$out" || true
exit $status
