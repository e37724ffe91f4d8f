#!/bin/sh
# Serves the simulated instrument (this machine's own program, outside Wine when the test runs
# under it) on a pty and runs a test program against it, with the port in ADCCAL_SIM_PORT.
# PORT is a COM name when WINEPREFIX is set (the prefix's dosdevices link to the pty, as a
# Windows PC knows its port), else the path the link to the pty is made at.
# Usage: on_sim_program.sh SIMULATOR PORT [SIMULATOR OPTION...] -- PROGRAM [ARGUMENT...]
set -eu
simulator=$1 port=$2
shift 2
options=""
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
  options="$options $1"
  shift
done
[ "$#" -gt 1 ] || { echo "usage: $0 SIMULATOR PORT [OPTION...] -- PROGRAM..." >&2; exit 2; }
shift
[ -x "$simulator" ] || { echo "no simulator program at $simulator" >&2; exit 1; }

case $port in
  COM[0-9]*)
    : "${WINEPREFIX:?a COM port is mapped in a Wine prefix: WINEPREFIX is not set}"
    link=$WINEPREFIX/dosdevices/$(echo "$port" | tr '[:upper:]' '[:lower:]') ;;
  *) link=$port ;;
esac

# A link left from before (or Wine's own COM1, to the machine's first serial port) would look
# served before the simulator is up.
rm -f "$link"
# The options are the test's own, without spaces inside one: split as written.
# shellcheck disable=SC2086
"$simulator" --link "$link" --speed 38400 $options >/dev/null &
served=$!
trap 'kill "$served" 2>/dev/null; wait "$served" 2>/dev/null || true' EXIT
tries=0
until [ -L "$link" ] && [ -e "$link" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$served" 2>/dev/null; then
    echo "the simulator made no $link" >&2
    exit 1
  fi
  sleep 0.05
done
ADCCAL_SIM_PORT=$port "$@"
