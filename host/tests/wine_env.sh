#!/usr/bin/env bash
# Runs the host's Windows tests under wine on a private X server and wine prefix.
#   wine_env.sh STATE_DIR setup      start Xvfb, make the prefix (once per test run)
#   wine_env.sh STATE_DIR run EXE..  run a Windows program there
#   wine_env.sh STATE_DIR cleanup    stop wine and Xvfb
set -euo pipefail
state=$1; shift
cmd=$1; shift
mkdir -p "$state"
export WINEPREFIX="$state/prefix"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko download prompts, no desktop menu entries, nothing from the network.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEDLLPATH=
export LC_ALL=C.UTF-8
WINE=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)

case "$cmd" in
  setup)
    "$0" "$state" cleanup || true
    # -displayfd picks a free display and tells us which.
    exec 3> "$state/display"
    Xvfb -displayfd 3 -screen 0 2560x1600x24 -nolisten tcp -nolisten unix >"$state/xvfb.log" 2>&1 &
    echo $! > "$state/xvfb.pid"
    exec 3>&-
    for _ in $(seq 1 200); do [[ -s "$state/display" ]] && break; sleep 0.05; done
    [[ -s "$state/display" ]] || { echo "Xvfb did not start"; cat "$state/xvfb.log"; exit 1; }
    export DISPLAY=":$(head -n1 "$state/display")"
    if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
      rm -rf "$WINEPREFIX"
      "$WINE" wineboot -i >"$state/wineboot.log" 2>&1 || { cat "$state/wineboot.log"; exit 1; }
      # A virtual desktop: wine draws the frames itself, with no window manager on Xvfb.
      "$WINE" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
      "$WINE" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 2560x1600 /f >/dev/null 2>&1
    fi
    # The desktop set up by the first start is not virtual yet: start the tests afresh.
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    echo "wine ready on $DISPLAY"
    ;;
  run)
    [[ -s "$state/display" ]] || { echo "no X server: run setup first"; exit 1; }
    export DISPLAY=":$(head -n1 "$state/display")"
    exec "$WINE" "$@"
    ;;
  cleanup)
    if [[ -d "$WINEPREFIX" ]]; then wineserver -k 2>/dev/null || true; fi
    if [[ -f "$state/xvfb.pid" ]]; then
      kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
      rm -f "$state/xvfb.pid"
    fi
    rm -f "$state/display"
    ;;
  *)
    echo "unknown command $cmd"; exit 2 ;;
esac
