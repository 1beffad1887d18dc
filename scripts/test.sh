#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a normal
# build, once under AddressSanitizer and UndefinedBehaviorSanitizer, and the
# threaded areas once under ThreadSanitizer. Any failure or sanitizer report
# fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

run_build() { # dir, sanitizer, ctest args...
  local dir=$1 san=$2; shift 2
  echo "=== build $dir ${san:+(sanitize=$san)}"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRANO_SANITIZE="$san" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "=== test $dir"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
}

run_build build ""
run_build build-asan "address,undefined"
# ThreadSanitizer: the areas where threads meet (UI model, shared records).
tsan_targets=(test_platform_ui test_connection)
echo "=== build build-tsan (sanitize=thread)"
# (Qt is linked in, for the printing layer, but these tests never run it)
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRANO_SANITIZE=thread >/dev/null
cmake --build build-tsan -j "$jobs" --target "${tsan_targets[@]}"
for t in "${tsan_targets[@]}"; do
  echo "=== test build-tsan $t"
  (cd build-tsan && VELTRANO_PORTS=links QT_QPA_PLATFORM=offscreen "tests/$t")
done
echo "=== all tests passed"
