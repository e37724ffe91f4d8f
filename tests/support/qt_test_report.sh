#!/bin/sh
# Runs a Qt Test program with its report written to a file, then shows the report. Under Wine
# what such a program writes on its standard output does not reach the caller, and a report
# written to a file is there up to the last line even when the program dies.
# Usage: qt_test_report.sh PROGRAM [ARGUMENT...]   (PROGRAM may be the emulator, then the .exe)
set -u
report=./qt-test.report.txt
for argument; do
  case $argument in *.exe) report=./$(basename "$argument" .exe).report.txt ;; esac
done
rm -f "$report"
"$@" -o "$report,txt"
status=$?
[ -f "$report" ] && cat "$report"
exit $status
