#!/bin/sh
# The desktop launcher: it starts the program in its own folder, and when it cannot make
# that folder it says why on stderr and on the desktop instead of ending silently.
# Usage: launcher_test.sh <configured adccal-desktop> <relative path from it to the program>
set -u
launcher=$1
relative=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
check() {   # check <description> <command...>
  description=$1
  shift
  if ! "$@"; then
    echo "FAIL: $description" >&2
    failures=$((failures + 1))
  fi
}

# An installed tree: the launcher in libexec, a stand-in program that tells where it runs.
mkdir -p "$root/prefix/libexec/adccal" "$root/bin-notify"
cp "$launcher" "$root/prefix/libexec/adccal/adccal-desktop"
program="$root/prefix/libexec/adccal/$relative"
mkdir -p "$(dirname "$program")"
printf '#!/bin/sh\npwd > "%s/ran-in"\n' "$root" >"$program"
chmod +x "$program" "$root/prefix/libexec/adccal/adccal-desktop"
# A notify-send that records what it was asked to show.
printf '#!/bin/sh\nprintf "%%s\\n" "$@" > "%s/notified"\n' "$root" >"$root/bin-notify/notify-send"
chmod +x "$root/bin-notify/notify-send"

# Normal start: the folder is made and the program runs in it.
HOME="$root/home" XDG_DATA_HOME="" PATH="$root/bin-notify:/usr/bin:/bin" \
  "$root/prefix/libexec/adccal/adccal-desktop" 2>"$root/stderr"
check "starts with status 0" [ $? -eq 0 ]
check "runs in ~/.local/share/adccal" [ "$(cat "$root/ran-in" 2>/dev/null)" = "$root/home/.local/share/adccal" ]
check "says nothing on a normal start" [ ! -s "$root/stderr" ]
check "shows nothing on a normal start" [ ! -e "$root/notified" ]

# A file where the folder should be: no program, a reason on stderr and on the desktop.
rm -f "$root/ran-in"
mkdir -p "$root/blocked"
: >"$root/blocked/adccal"
XDG_DATA_HOME="$root/blocked" PATH="$root/bin-notify:/usr/bin:/bin" \
  "$root/prefix/libexec/adccal/adccal-desktop" 2>"$root/stderr"
status=$?
check "fails with a non-zero status" [ $status -ne 0 ]
check "does not start the program" [ ! -e "$root/ran-in" ]
check "names the folder on stderr" grep -q "$root/blocked/adccal" "$root/stderr"
check "gives the reason on stderr" grep -qi "exists\|directory" "$root/stderr"
check "tells the desktop" grep -q "Не удалось создать рабочую папку" "$root/notified"

[ $failures -eq 0 ] && echo "launcher: all checks passed"
exit $failures
