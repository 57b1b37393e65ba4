#!/usr/bin/env bash
# docs/export-neomutt.png: neomutt reading a mailbox exported by posmikan,
# in an xterm under a private Xvfb, from the fixture mails of the export's
# end-to-end test.  Needs xvfb, xterm, neomutt, xdotool, imagemagick and the
# IPA Gothic font (scripts/setup.sh installs them).
#   scripts/export_screenshot.sh [posmikan]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
posmikan=$(realpath "${1:-$top/build/posmikan}")
work=$(mktemp -d /tmp/pmk-export-shot.XXXXXX)
display=:$((90 + RANDOM % 100))
pids=()
cleanup() { kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
python3 "$top/tests/e2e/mailbox_check.py" "$posmikan" "$work" --fixtures-only
(cd "$work" && "$posmikan" export -o demo.mbox RECMAIL.FIL SNDMAIL.FIL)
mkdir -p "$work/Mail"
cat >"$work/muttrc" <<RC
set folder=$work/Mail
set spoolfile=""
set record=""
set postponed=""
set sort=date
set date_format="%y-%m-%d %H:%M"
set index_format="%4C %Z %-16.16d %-18.18n %s"
set pager_index_lines=6
ignore *
unignore from: to: date: subject:
RC
Xvfb "$display" -screen 0 1000x560x24 >/dev/null 2>&1 &
pids+=($!)
sleep 1
DISPLAY=$display LANG=C.UTF-8 LC_ALL=C.UTF-8 HOME=$work xterm -geometry 100x24+0+0 \
  -fa 'DejaVu Sans Mono' -fd 'IPAGothic' -fs 12 -bg black -fg white \
  -e neomutt -n -F "$work/muttrc" -R -f "$work/demo.mbox" &
pids+=($!)
sleep 3
DISPLAY=$display xdotool type 2  # "会議の件について", the second by date
DISPLAY=$display xdotool key Return
sleep 0.5
DISPLAY=$display xdotool key Return
sleep 1.5
DISPLAY=$display import -window root -crop 1000x465+0+0 +repage "$top/docs/export-neomutt.png"
echo "wrote docs/export-neomutt.png"
