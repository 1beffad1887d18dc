#!/usr/bin/env bash
# Runs the test suite while the cores it runs on are kept busy: one spinning
# process per core, started here and ended here by pid, and ctest running
# twice as many tests at once as there are cores. Not part of CI; the suite
# must pass it.
#
#   scripts/stress-test.sh [--cores N] [ctest arguments...]
#
# --cores N (or STRESS_CORES=N) imitates an N-core machine on a larger one:
# the tests and the busy processes are all pinned to cores 0..N-1 with
# taskset. Without it every core of the machine is used and nothing is
# pinned. Other arguments go to ctest (e.g. -R connection). STRESS_BUILD_DIR
# names the build folder (default build), STRESS_BUILD_JOBS the build's
# parallel jobs (default: all cores; the build itself is not pinned).
set -euo pipefail
cd "$(dirname "$0")/.."
cores=${STRESS_CORES:-}
args=()
while [ $# -gt 0 ]; do
  case $1 in
    --cores) cores=${2:?--cores needs a number}; shift 2 ;;
    --cores=*) cores=${1#--cores=}; shift ;;
    *) args+=("$1"); shift ;;
  esac
done
all=$(nproc)
pin=()
if [ -n "$cores" ]; then
  if ! [[ $cores =~ ^[1-9][0-9]*$ ]] || [ "$cores" -gt "$all" ]; then
    echo "--cores wants 1..$all, not '$cores'" >&2
    exit 2
  fi
  pin=(taskset -c "0-$((cores - 1))")
else
  cores=$all
fi
scripts/deps.sh
dir=${STRESS_BUILD_DIR:-build}
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"

echo "=== build $dir"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j "${STRESS_BUILD_JOBS:-$all}"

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
  "${pin[@]}" bash -c 'while :; do :; done' &
  busy+=("$!")
done
where="all $all cores"
[ ${#pin[@]} -gt 0 ] && where="cores 0-$((cores - 1)) of $all (${pin[*]})"
echo "=== test $dir under load on $where: ${#busy[@]} busy processes, ctest -j $((2 * cores))"
start=$SECONDS
status=0
"${pin[@]}" ctest --test-dir "$dir" --output-on-failure -j "$((2 * cores))" "${args[@]}" || status=$?
elapsed=$((SECONDS - start))
read -r load1 load5 load15 _ </proc/loadavg
if [ "$status" -eq 0 ]; then
  echo "=== all tests passed under load in $elapsed s (load average $load1 $load5 $load15)"
else
  echo "=== tests failed under load after $elapsed s (load average $load1 $load5 $load15)"
fi
exit "$status"
