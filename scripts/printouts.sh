#!/usr/bin/env bash
# Regenerates the pictures of printouts in docs/: the program prints from its
# real screens (a headless --screenshot run playing the keys) to a PDF file,
# and pdftoppm draws the top of the page.  The mails are the received-mail
# file of the end-to-end tests.  Usage: scripts/printouts.sh [posmikan]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(realpath "${1:-$top/build/posmikan}")"
docs="$top/docs"
command -v pdftoppm >/dev/null || { echo "printouts: pdftoppm (poppler-utils) is missing" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$top"/data/demo/* "$top"/tests/e2e/mail_files/* "$work/"
chmod 600 "$work/LPARAM.FIL"
cd "$work"

# printout NAME KEYS: plays KEYS, whose last command prints, and draws the
# printed page as docs/NAME.png.
printout() {
  local name="$1" keys="$2"
  "$bin" --printer="pdf:$work/$name.pdf" --screenshot="$work/$name-screen.png" --keys="$keys"
  [ -s "$work/$name.pdf" ] || { echo "printouts: $name printed nothing" >&2; exit 1; }
  # A4 at 110 dpi, the top of the page where the text is.
  pdftoppm -r 110 -png -singlefile -H 300 "$work/$name.pdf" "$docs/$name"
  echo "docs/$name.png"
}

# f･3, item 2, RET on RECMAIL.FIL; HOME, "P" prints the list, or RET shows
# the newest mail and HOME, "P" prints it.
printout printed-list "F3 DW RET RET HOME 'P'"
printout printed-mail "F3 DW RET RET RET HOME 'P'"
