#!/usr/bin/env bash
# The Windows installer under Wine, in a prefix made for the run, without a display: a silent
# install puts the program, its licences, the Start-menu shortcut and the "Programs and
# Features" entry in place, and the installed program runs; an upgrade over an older install
# replaces the program where the older one is; uninstalling (as "Programs and Features"
# starts it: the uninstaller hands over to a copy of itself and returns at once) takes all
# that away again, and leaves each user's working folder and the program's settings, and any
# file of someone else's in the program's folder. The zip holds the same program.
# Usage: windows_installer_test.sh <adccal-setup-<version>.exe> <the zip> <version>
set -u
setup=$(realpath "$1")
zip=$(realpath "$2")
version=$3

export WINEDEBUG=-all
# No .NET or Gecko prompts; no menu entries of the prefix's shortcuts on this machine.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
root=$(mktemp -d)
export WINEPREFIX=$root/prefix
stop_wine() { wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; rm -rf "$root"; }
trap stop_wine EXIT
mkdir -p "$WINEPREFIX"
wineboot --init >/dev/null 2>&1
wineserver -w
# Wine links Documents, Desktop, ... to the home folder: the user's work written here must
# stay in the prefix.
for link in "$WINEPREFIX"/drive_c/users/"$(id -un)"/*; do
  if [ -L "$link" ]; then rm "$link" && mkdir "$link"; fi
done

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check() {   # check <description> <command...>
  local description=$1
  shift
  "$@" || fail "$description"
}

drive_c=$WINEPREFIX/drive_c
program_files="$drive_c/Program Files/adccal"
shortcut="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Градуировка модуля АЦП.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\adccal'
documents=$drive_c/users/$(id -un)/Documents/adccal   # Wine's Documents is the prefix's own
settings='HKCU\Software\adccal\adccal'

# Runs a Windows program and waits for it and everything it started: the uninstaller's
# copy included.
run() { wine "$@" >"$root/out" 2>&1; local status=$?; wineserver -w; return $status; }
reg_value() {   # reg_value <key> <name>: the value's data, or nothing when it is not there
  # reg query prints through the console's code page, which has no Cyrillic here; an
  # exported .reg file is UTF-16.
  rm -f "$drive_c/key.reg"
  wine reg export "$1" 'C:\key.reg' /y >/dev/null 2>&1 || return 0
  python3 - "$drive_c/key.reg" "$2" <<'EOF'
import re, sys
text = open(sys.argv[1], encoding='utf-16').read()
for line in text.splitlines():
    m = re.match(r'"((?:[^"\\]|\\.)*)"=(.*)$', line)
    if not m or m.group(1) != sys.argv[2]:
        continue
    data = m.group(2)
    if data.startswith('dword:'):
        print(int(data[6:], 16))
    elif data.startswith('"'):
        print(re.sub(r'\\(.)', r'\1', data[1:-1]))
EOF
  rm -f "$drive_c/key.reg"
}
# A shortcut keeps its target both as ANSI and UTF-16 text; either names it.
shortcut_target_is() {
  python3 - "$1" "$2" <<'EOF'
import sys
data = open(sys.argv[1], 'rb').read()
target = sys.argv[2]
sys.exit(0 if target.encode('utf-16-le') in data or target.encode('latin-1') in data else 1)
EOF
}

expect_installed() {   # expect_installed <unix folder> <Windows folder>
  local dir=$1 windir=$2
  check "adccal.exe installed in $windir" test -f "$dir/adccal.exe"
  for f in README.txt LGPL-3.txt GPL-3.txt Qt-copyright.txt SQLite.txt DejaVu-fonts.txt; do
    check "licences\\$f installed" test -s "$dir/licences/$f"
  done
  check "the uninstaller in $windir" test -f "$dir/uninstall.exe"
  check "the Start-menu shortcut" test -f "$shortcut"
  check "the shortcut starts $windir\\adccal.exe" shortcut_target_is "$shortcut" "$windir\\adccal.exe"
  local name value
  while IFS='|' read -r name value; do
    [ "$(reg_value "$key" "$name")" = "$value" ] ||
      fail "$key $name is '$(reg_value "$key" "$name")', expected '$value'"
  done <<EOF
DisplayName|Градуировка модуля АЦП (adccal)
DisplayVersion|$version
UninstallString|"$windir\\uninstall.exe"
InstallLocation|$windir
DisplayIcon|$windir\\adccal.exe,0
EOF
  [ -n "$(reg_value "$key" Publisher)" ] || fail "$key has no Publisher"
  # EstimatedSize in KiB: what was installed, within 5 %.
  local size installed
  size=$(reg_value "$key" EstimatedSize)
  installed=$(du -sk --apparent-size "$dir" | cut -f1)
  if [ -z "$size" ] || [ $((size * 20)) -lt $((installed * 19)) ] || [ $((size * 20)) -gt $((installed * 21)) ]; then
    fail "$key EstimatedSize is '$size' KiB, the folder holds $installed KiB"
  fi
  local said
  said=$(wine "$dir/adccal.exe" --version 2>/dev/null | tr -d '\r')
  [ "$said" = "adccal $version" ] || fail "the installed program says '$said', expected 'adccal $version'"
}

# 1. A silent install, per machine, under Program Files.
run "$setup" /S || fail "the installer ended with status $?: $(cat "$root/out")"
expect_installed "$program_files" 'C:\Program Files\adccal'

# The zip holds the same program and the same licences.
mkdir "$root/zip"
(cd "$root/zip" && unzip -q "$zip") || fail "the zip does not unpack"
check "the zip's program is the installed one" cmp -s "$root/zip/adccal-$version/adccal.exe" "$program_files/adccal.exe"
check "the zip holds the licences the installer installs" \
  diff -r "$root/zip/adccal-$version/licences" "$program_files/licences"
[ "$(cd "$root/zip" && find . -iname '*setup*' -o -iname 'uninstall*' | wc -l)" -eq 0 ] ||
  fail "the zip holds an installer or uninstaller"

# A running program is neither replaced nor taken away under it: both say so and stop.
QT_QPA_PLATFORM=offscreen wine "$program_files/adccal.exe" --workdir 'C:\running' >/dev/null 2>&1 &
for _ in $(seq 60); do [ -e "$drive_c/running/journal.sqlite" ] && break; sleep 0.5; done
if [ -e "$drive_c/running/journal.sqlite" ]; then
  wine "$setup" /S >/dev/null 2>&1
  status=$?
  [ "$status" -eq 2 ] || fail "the installer over a running program ended with status $status, expected 2"
  wine "$program_files/uninstall.exe" /S >/dev/null 2>&1
  # Wait for the uninstaller's copy (Un.exe), not for the program; this prefix's only.
  uninstaller_running() {
    local pid
    for pid in $(pgrep -x Un.exe); do
      { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
    done
    return 1
  }
  for _ in $(seq 60); do uninstaller_running || break; sleep 0.5; done
  check "the uninstaller left the running program's licences" test -s "$program_files/licences/README.txt"
  check "the uninstaller left the shortcut of the running program" test -f "$shortcut"
  wine reg query "$key" >/dev/null 2>&1 || fail "the uninstaller took the running program's Uninstall key"
else
  fail "the installed program did not start (no C:\\running\\journal.sqlite)"
fi
wineserver -k
wineserver -w

# A user's work and settings, as the program leaves them.
mkdir -p "$documents"
printf 'journal' >"$documents/journal.sqlite"
printf '[ADC]\r\n' >"$documents/recent.prf"
printf '[COM]\r\n' >"$documents/dev.dat"
wine reg add "$settings" /v chartWithRun /t REG_SZ /d true /f >/dev/null 2>&1
wineserver -w

# 2. An upgrade over an older version: its program replaced, its entry updated.
printf 'an older adccal.exe' >"$program_files/adccal.exe"
wine reg add "$key" /v DisplayVersion /t REG_SZ /d 0.9.0 /f >/dev/null 2>&1
wineserver -w
run "$setup" /S || fail "the upgrade ended with status $?: $(cat "$root/out")"
expect_installed "$program_files" 'C:\Program Files\adccal'
check "the upgrade replaced the program" cmp -s "$root/zip/adccal-$version/adccal.exe" "$program_files/adccal.exe"

# 3. Uninstalling: the uninstaller returns before its copy has done the work; run waits.
run "$program_files/uninstall.exe" /S || fail "the uninstaller ended with status $?: $(cat "$root/out")"
check "the program's folder removed" test ! -e "$program_files"
check "the shortcut removed" test ! -e "$shortcut"
wine reg query "$key" >/dev/null 2>&1 && fail "the Uninstall key is still there"
for f in journal.sqlite recent.prf dev.dat; do
  check "Documents\\adccal\\$f kept" test -s "$documents/$f"
done
[ "$(reg_value "$settings" chartWithRun)" = true ] || fail "the program's settings ($settings) were removed"

# 4. Another folder: an upgrade goes to it, and uninstalling leaves what is not the program's.
# /D= takes no quotes, so no spaces either: Wine would quote such an argument.
run "$setup" /S '/D=C:\Bench\adccal' || fail "the install to another folder ended with status $?"
bench=$drive_c/Bench/adccal
expect_installed "$bench" 'C:\Bench\adccal'
run "$setup" /S || fail "the second install ended with status $?"
check "the upgrade went where the program is" test ! -e "$program_files"
printf 'notes' >"$bench/bench-notes.txt"
run "$bench/uninstall.exe" /S || fail "the uninstaller ended with status $?"
[ "$(cd "$bench" 2>/dev/null && find . -mindepth 1)" = "./bench-notes.txt" ] ||
  fail "the folder should hold only bench-notes.txt, holds: $(cd "$bench" 2>/dev/null && find . -mindepth 1 | tr '\n' ' ')"
wine reg query "$key" >/dev/null 2>&1 && fail "the Uninstall key is still there after the second uninstall"

if [ "$failures" -ne 0 ]; then
  echo "windows_installer_test: $failures failure(s)" >&2
  exit 1
fi
echo "windows_installer_test: installed, upgraded and uninstalled under Wine"
