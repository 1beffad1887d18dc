#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a normal
# build, once under AddressSanitizer and UndefinedBehaviorSanitizer, and the
# threaded areas once under ThreadSanitizer. Any failure or sanitizer report
# fails the run. Naming stages runs only those, e.g. `scripts/test.sh tsan`
# (normal, asan, tsan).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Paths relative to the checkout, so that a fresh clone elsewhere (as CI
# makes one) finds what an earlier build compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

# Each stage's build and test times, printed as they end and again at the end.
times=()
timed() { # what, command...
  local what=$1 start=$SECONDS status=0; shift
  "$@" || status=$?
  local note=""
  [ "$status" -eq 0 ] || note=" (failed)"
  times+=("$what: $((SECONDS - start)) s$note")
  echo "=== $what took $((SECONDS - start)) s"
  return "$status"
}
summary() {
  local t
  for t in "${times[@]}"; do echo "===   $t"; done
}
trap summary EXIT

run_build() { # dir, sanitizer, ctest args...
  local dir=$1 san=$2; shift 2
  echo "=== build $dir ${san:+(sanitize=$san)}"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRANO_SANITIZE="$san" >/dev/null
  timed "build $dir" cmake --build "$dir" -j "$jobs"
  echo "=== test $dir"
  # One test per core: the gate's own load stays below what
  # scripts/stress-test.sh proves the suite holds.
  timed "test $dir" ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
}

stages=" ${*:-normal asan tsan} "
for s in $stages; do
  case $s in normal | asan | tsan) ;; *) echo "unknown stage $s (normal, asan, tsan)" >&2; exit 2 ;; esac
done
if [[ $stages == *" normal "* ]]; then run_build build ""; fi
if [[ $stages == *" asan "* ]]; then
  # libdbus's own leak, see the file; the programs the tests start inherit it.
  # The instrumented programs run about twice as slowly: the tests' wait
  # bounds grow alike (only bounds; a wait ends when its condition holds).
  LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp" \
    VELTRANO_TEST_TIME_SCALE="${VELTRANO_TEST_TIME_SCALE:-2}" run_build build-asan "address,undefined"
fi
if [[ $stages != *" tsan "* ]]; then
  echo "=== all tests passed"
  exit 0
fi
# ThreadSanitizer: the unit programs of the threaded areas (UI model, shared
# records) and the end-to-end programs where the link workers, the scan
# threads, the port lock and the user-interface thread meet, with the
# program and the simulator they start.
tsan_units=(test_platform_ui test_connection)
tsan_e2e=(test_connection_e2e test_app_e2e)
echo "=== build build-tsan (sanitize=thread)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRANO_SANITIZE=thread >/dev/null
timed "build build-tsan" cmake --build build-tsan -j "$jobs" --target "${tsan_units[@]}" "${tsan_e2e[@]}" veltrano devsim sleep_notice
tsan_start=$SECONDS
# Qt and glib are not instrumented (see the file); the programs the tests
# start inherit the options. The tests' wait bounds grow with the slowdown.
export TSAN_OPTIONS="$TSAN_OPTIONS:suppressions=$PWD/scripts/tsan.supp"
export VELTRANO_TEST_TIME_SCALE=${VELTRANO_TEST_TIME_SCALE:-4}
for t in "${tsan_units[@]}"; do
  echo "=== test build-tsan $t"
  (cd build-tsan && VELTRANO_PORTS=links QT_QPA_PLATFORM=offscreen "tests/$t")
done
# ctest runs each test in a process of its own; only these programs are
# built, so their tests are chosen by their suite names.
suites=()
for t in "${tsan_e2e[@]}"; do
  while IFS= read -r line; do
    case $line in " "* | "") ;; *) suites+=("${line%.}") ;; esac
  done < <(build-tsan/tests/$t --gtest_list_tests | sed 's/  *#.*//')
done
pattern="^($(IFS='|'; echo "${suites[*]}"))\\."
echo "=== test build-tsan ${tsan_e2e[*]}"
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R "$pattern"
times+=("test build-tsan: $((SECONDS - tsan_start)) s")
echo "=== test build-tsan took $((SECONDS - tsan_start)) s"
echo "=== all tests passed"
