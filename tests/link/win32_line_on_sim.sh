#!/bin/sh
# Serves the simulated instrument (the Linux program) on a pty that the Wine prefix knows as
# COM9, and runs the Windows test program of the serial line against it under Wine.
# Usage: win32_line_on_sim.sh SIMULATOR WINE PROGRAM.exe   (WINEPREFIX set)
set -eu
simulator=$1 wine=$2 program=$3
: "${WINEPREFIX:?the Windows tests run in a Wine prefix of their own}"
[ -x "$simulator" ] || { echo "no simulator program at $simulator" >&2; exit 1; }

link=$WINEPREFIX/dosdevices/com9
"$simulator" --link "$link" --speed 38400 >/dev/null &
served=$!
trap 'kill "$served" 2>/dev/null; wait "$served" 2>/dev/null || true' EXIT
tries=0
until [ -e "$link" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$served" 2>/dev/null; then
    echo "the simulator made no $link" >&2
    exit 1
  fi
  sleep 0.05
done
ADCCAL_SIM_PORT=COM9 "$wine" "$program"
