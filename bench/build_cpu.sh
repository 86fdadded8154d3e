#!/usr/bin/env bash
# What a build of everything costs: compiler CPU (user + sys of every process the build
# starts), wall time and the build folder's size. Run by hand:
#   bench/build_cpu.sh [folder]           cold: the compiler cache is off (CCACHE_DISABLE=1)
#   MIREVO_WARM=1 bench/build_cpu.sh [folder]
#                                         warm: the compiler cache is on, so a folder built
#                                         after another checkout's build shows what it serves
# The folder (default build-cpu in the checkout) is emptied first and kept for a look; JOBS sets
# the parallel jobs (default: all cores). It then prints how many objects each of the till
# state's headers reaches, which is what a change to that header rebuilds.
set -euo pipefail
cd "$(dirname "$0")/.."
DIR=${1:-$PWD/build-cpu}
JOBS=${JOBS:-$(nproc)}
rm -rf "$DIR"
cmake -S . -B "$DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} >/dev/null
if [[ "${MIREVO_WARM:-0}" == 1 ]]; then
  kind=warm
else
  kind=cold
  export CCACHE_DISABLE=1
fi
times=$(mktemp)
/usr/bin/time -f '%e %U %S' -o "$times" cmake --build "$DIR" -j "$JOBS" >"$DIR/build_cpu.log" 2>&1 ||
  { tail -30 "$DIR/build_cpu.log"; exit 1; }
read -r wall user sys <"$times"
rm -f "$times"
echo "$kind build of everything, $JOBS jobs: wall $wall s, compiler CPU $(echo "$user + $sys" | bc) s (user $user, sys $sys)"
echo "build folder: $(du -sh "$DIR" | cut -f1)"
# ninja's dependency log names each object's headers: count the objects per header, for the
# till state's headers and the headers it included before it declared what it only names.
ninja -C "$DIR" -t deps >"$DIR/deps.txt"
for h in app/features/pos/state/*.h app/features/pos/sale/*.h app/core/database/daos.h \
         app/core/services/mirevo_card_api.h; do
  n=$(awk -v h="/$h" '/^[^ \t].*: #deps/ {o = $1} substr($0, length($0) - length(h) + 1) == h {print o}' \
        "$DIR/deps.txt" | sort -u | wc -l)
  printf '%4d objects rebuilt when %s changes\n' "$n" "$h"
done
