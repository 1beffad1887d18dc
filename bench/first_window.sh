#!/usr/bin/env bash
# Time from starting the program with a parameter file on its command line
# to its first window on the screen, for configurations of 5000 and 20000
# parameters, under a private Xvfb, to the millisecond: the map is the X
# server's own event (first_window_map). Prints figures and asserts nothing;
# needs Xvfb. $1: the program (default build/src/veltrano), $2: the map
# watcher (default beside the program's build: bench/first_window_map).
set -euo pipefail
cd "$(dirname "$0")/.."
prog=$(realpath "${1:-build/src/veltrano}")
watch=$(realpath "${2:-$(dirname "$prog")/../bench/first_window_map}")
command -v Xvfb >/dev/null || { echo "first window: Xvfb is missing, not measured"; exit 0; }
[ -x "$watch" ] || { echo "first window: $watch is missing, not measured"; exit 0; }
root=$(mktemp -d /tmp/veltrano-first-window-XXXXXX)
xpid=
cleanup() {
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT

# A configuration of n parameters (value texts on every fifth, 50 groups,
# online and fault values) and a parameter file with a value for each.
write_files() {
  local n=$1 dir=$2
  mkdir -p "$dir"
  awk -v n="$n" 'BEGIN {
    ORS = "\r\n"
    print "Konfig-File_v0.1"; print ""; print "[Geraet]"; print "Bench_Device"; print 12; print 34
    print n; print int(n / 5) * 3; print ""; print "[System]"; print "4B45595A"; print ""
    print "[Protokoll]"; print "QVMR_16-Bit"; print ""; print "[Sprachen]"; print "English"; print ""
    print "[Pnamen_English]"
    for (p = 1; p <= n; p++) {
      print p "\tParameter name number " p
      if (p % 5 == 0) for (v = 0; v < 3; v++) print p "." v "\tValue text " v
    }
    print ""; print "[Hilfe_English]"
    for (p = 1; p <= n; p++) print p "\tHelp text of parameter " p
    print ""; print "[Parameter]"
    for (p = 1; p <= n; p++) {
      f = 512; if (p % 5 == 0) f += 4; if (p % 11 == 0) f += 2; if (p % 50 == 0) f += 256; if (p % 100 == 1) f += 1024
      print p "\t-1000\t1000\t0\t0.1\t" f "\tA\t3\t" p
    }
    print ""; print "[Pfile]"; print 101; print ""; print "[FMem]"
    for (p = 1; p <= n; p += 100) print p " " int(p / 500) + 1
    print ""; print "[PGrp_English]"
    for (g = 0; g < 50; g++) print g * int(n / 50) " Group " g
    print ""
  }' > "$dir/0012003401.ozc"
  # The checksum: the sum of numbers and values times 5/4, cut.
  awk -v n="$n" 'BEGIN {
    ORS = "\r\n"
    sum = 1 + 12 + 2 + 34 + 3 + 5
    for (p = 4; p <= n; p++) sum += p + p % 3
    print "Veltrano_Parameter-File"; print ""; print "[Kennung]"; print "Bench_Device"; print 12; print 101
    print int(sum * 5 / 4); print ""; print "[Liste]"; print "1\t12"; print "2\t34"; print "3\t5"
    for (p = 4; p <= n; p++) print p "\t" p % 3
    print ""; print "[Text]"; print "bench"; print ""; print ""
  }' > "$dir/bench.ozr"
}

# Xvfb tells its display number when it is ready to take clients.
exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null)
xpid=$!
read -r number <&3
export DISPLAY=:$number

for n in 5000 20000; do
  dir=$root/p$n
  write_files "$n" "$dir"
  home=$root/home$n
  mkdir -p "$home"
  printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\KestrovaleWerke\\Veltrano\\ConfPath]\r\n"Configuration_Path"="%s"\r\n\r\n' \
    "$dir" > "$home/user.reg"
  out=$root/map$n
  (cd "$dir" && VELTRANO_HOME=$home VELTRANO_MACHINE_DIR=$home VELTRANO_PORTS=links \
    exec timeout 120 "$watch" "$prog" "$dir/bench.ozr") >"$out" 2>&1 || true
  pid=$(sed -n 1p "$out")
  figure=$(sed -n 2p "$out")
  [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null || true
  # The program is the watcher's child, gone with it: wait for its end here.
  while [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
  if [ -n "$figure" ]; then
    echo "first window with a $n-parameter file on the command line: ${figure% *} ms (${figure#* })"
  else
    echo "first window with a $n-parameter file on the command line: not seen ($(tr '\n' ' ' <"$out"))"
  fi
done
