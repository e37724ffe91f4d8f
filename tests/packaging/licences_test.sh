#!/bin/sh
# The package step's licence check, on copyright files made for the purpose: a GPL-only
# dependency fails it by name, LGPL and the GPL with a runtime exception pass, and the main
# licence is the "Files: *" paragraph's, not that of some other file in the source.
# Usage: licences_test.sh <scripts/check-licences>
set -u
check_licences=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
expect() {   # expect <description> <wanted status> <package...>
  description=$1 wanted=$2
  shift 2
  ADCCAL_DOC_ROOT="$root" "$check_licences" --packages "$@" >"$root/out" 2>"$root/err"
  status=$?
  if [ "$status" -ne "$wanted" ]; then
    echo "FAIL: $description: status $status, wanted $wanted" >&2
    cat "$root/out" "$root/err" >&2
    failures=$((failures + 1))
  fi
}
copyright() {   # copyright <package> <text>
  mkdir -p "$root/$1"
  printf '%s\n' "$2" >"$root/$1/copyright"
}

copyright libgplonly "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: gplonly

Files: *
Copyright: someone
License: GPL-3+

Files: examples/*
Copyright: someone
License: BSD-3-clause"
copyright liblgpl "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/

Files: tools/*
Copyright: someone
License: GPL-3

Files: *
Copyright: someone
License: LGPL-3 or GPL-2"
copyright libruntime "This is the prepackaged version of a compiler's runtime.
It is under the GNU General Public License, with the GCC Runtime Library Exception."
copyright libfreeformgpl "This package is under the GNU General Public License, version 2."
copyright libqtexception "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/

Files: *
Copyright: someone
License: GPL-3 with Qt-1.0 exception"
copyright libpd "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/

Files: *
Copyright: none
License: public-domain"

copyright libpostgresql "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/

Files: *
Copyright: someone
License: PostgreSQL"

expect "LGPL, a runtime exception, public domain and PostgreSQL's licence pass" 0 liblgpl libruntime libpd libpostgresql
expect "a GPL-only main licence fails" 1 liblgpl libgplonly libpd
grep -q "libgplonly" "$root/err" || { echo "FAIL: the failure does not name libgplonly" >&2; failures=$((failures + 1)); }
grep -q "liblgpl" "$root/err" && { echo "FAIL: the failure names liblgpl" >&2; failures=$((failures + 1)); }
grep -q "^libgplonly .*| GPL-3+ .*NOT ALLOWED" "$root/out" || { echo "FAIL: the table lacks libgplonly's row" >&2; failures=$((failures + 1)); }
expect "a GPL-only free-form file fails" 1 libfreeformgpl
expect "no copyright file fails" 1 libnothere
expect "an exception that is not about linking fails" 1 libqtexception

[ $failures -eq 0 ] && echo "licence check: all checks passed"
exit $failures
