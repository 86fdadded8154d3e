#!/usr/bin/env bash
# How long scripts/run takes to the sign-in window, and how much a touched header rebuilds.
# Run by hand on a built tree:  bench/startup_time.sh [runs]
# Each run is the whole scripts/run (package check, build, the development backend, the app)
# on the offscreen platform, ending when the app has drawn its first window.
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${1:-5}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export MIREVO_EXIT_AFTER_FIRST_FRAME=1
scripts/run >/dev/null 2>&1 # warm: the first run may still build
times=()
for _ in $(seq 1 "$RUNS"); do
  start=$(date +%s%N)
  scripts/run >/dev/null 2>&1
  end=$(date +%s%N)
  times+=("$(( (end - start) / 1000000 ))")
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n | tr '\n' ' ')
echo "warm scripts/run to the first window, ms (sorted): $sorted"
echo "median: $(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (RUNS + 1) / 2 ))p") ms"
