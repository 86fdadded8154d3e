#!/usr/bin/env bash
# How long the app takes from its start to its first frame (the sign-in page), beside the
# floor measured in the same run: a Qt Widgets hello world (bench/hello_world.cpp) started
# the same way. Each run ends after its first frame (MIREVO_EXIT_AFTER_FIRST_FRAME), so the
# time is the whole process, from exec to exit. The two are started alternately.
#
# Run by hand on a built tree, under a display (an X server or `xvfb-run -a`), with the
# development backend in a private network namespace so that nothing else's ports matter:
#   unshare -n xvfb-run -a -s "-screen 0 1366x768x24" bench/start_time.sh [runs]
# APP=<another build's mirevo-staff> measures that one instead, beside the same floor.
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${1:-15}
BUILD_DIR=${BUILD_DIR:-build}
APP=${APP:-$BUILD_DIR/app/mirevo-staff}
ip link set lo up 2>/dev/null || true
LOG=$(mktemp -t mirevo-start.XXXXXX)
HOME_DIR=$(mktemp -d -t mirevo-start-home.XXXXXX)
"$BUILD_DIR/tools/dev-backend/mirevo-dev-backend" >"$LOG" 2>&1 &
BACKEND_PID=$!
trap 'kill $BACKEND_PID 2>/dev/null || true; rm -rf "$LOG" "$HOME_DIR"' EXIT
for _ in $(seq 1 100); do
  grep -q '^dev-backend: production' "$LOG" && break
  sleep 0.1
done
export HOME=$HOME_DIR MIREVO_EXIT_AFTER_FIRST_FRAME=1
ms() { local s e; s=$(date +%s%N); "$@" >/dev/null 2>&1; e=$(date +%s%N); echo $(( (e - s) / 1000000 )); }
# Warm: the files in the page cache, the fonts' cache written.
for _ in 1 2 3; do ms "$APP" >/dev/null; ms "$BUILD_DIR/bench/bench_hello_world" >/dev/null; done
app=(); hello=()
for _ in $(seq 1 "$RUNS"); do
  app+=("$(ms "$APP")")
  hello+=("$(ms "$BUILD_DIR/bench/bench_hello_world")")
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
a=$(median "${app[@]}"); h=$(median "${hello[@]}")
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "app to its first frame, ms (sorted):          $(printf '%s\n' "${app[@]}" | sort -n | tr '\n' ' ')"
echo "hello world to its first frame, ms (sorted):  $(printf '%s\n' "${hello[@]}" | sort -n | tr '\n' ' ')"
echo "median: app $a ms, hello world $h ms, ratio $(awk "BEGIN { printf \"%.2f\", $a / $h }")"
echo "shared libraries the executables name (ldd): app $(ldd "$APP" | wc -l), hello world $(ldd "$BUILD_DIR/bench/bench_hello_world" | wc -l)"
