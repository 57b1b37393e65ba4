#!/usr/bin/env bash
# The real program in a plain xterm (TERM=xterm, 8 colours in its terminfo
# entry) under Xvfb, read back as pixels: xterm's XTERM_VERSION gives 256
# colours, so the work area is grey, not black; the bars of the connection
# diagram and the line between the touching condition-set list and the
# diagram's frame show.  Keys come through xdotool.
# Usage: xterm_colours.sh <posmikan> <build-dir>
set -euo pipefail
# shellcheck source=tests/e2e/lib.bash
source "$(dirname "$0")/lib.bash"
e2e_init xterm "$@"
need_command Xvfb xterm xwd convert xdotool
need_front_end

# A display of our own: Xvfb picks a free number and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
track $!
wait_file "$work/display"
export DISPLAY=":$(cat "$work/display")"

mkdir -p "$work/run"
cp "$top"/data/demo/* "$work/run/"
# 80 x 24 cells, no inner border, so that a cell is the window's size / 80 x 24.
env -u COLORTERM -u TMUX -u VTE_VERSION -u KONSOLE_VERSION LANG=C.UTF-8 LC_ALL=C.UTF-8 \
  xterm -tn xterm -b 0 -geometry 80x24+0+0 -fa monospace -fs 10 \
  -e sh -c "cd '$work/run' && exec '$posmikan' 2>'$work/stderr'" &
track $!
show_on_fail+=("$work/stderr")

window=""
find_window() { window=$(xdotool search --class xterm 2>/dev/null | head -1) && [ -n "$window" ]; }
poll 10 find_window || fail "no xterm window"
xdotool mousemove 100 100  # the pointer's window has the keyboard (no window manager)

shot() { xwd -silent -id "$window" | convert xwd:- "$work/shot.png"; }
size=""
# The colour (rrggbb) at the middle of text cell ROW, COLUMN (1-based) of the last shot.
cell_rgb() {
  local w h
  read -r w h <<<"$size"
  convert "$work/shot.png" -crop "1x1+$(((2 * $2 - 1) * w / 160))+$(((2 * $1 - 1) * h / 48))" -depth 8 txt:- |
    sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | tr 'A-F' 'a-f'
}
# The colour of the cell's pixel row second from the bottom, where xterm draws an underline.
cell_bottom_rgb() {
  local w h
  read -r w h <<<"$size"
  convert "$work/shot.png" -crop "1x1+$(((2 * $2 - 1) * w / 160))+$(($1 * h / 24 - 2))" -depth 8 txt:- |
    sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | tr 'A-F' 'a-f'
}
# Whether cell ROW, COLUMN of a new shot has the colour RRGGBB; the shot's
# size is taken each time, so that a window still being mapped is looked at
# again.
cell_is() { shot && size=$(identify -format '%w %h' "$work/shot.png") && [ "$(cell_rgb "$1" "$2")" = "$3" ]; }

what="mode selection"
poll 10 cell_is 10 40 767676 || fail "the work area is #$(cell_rgb 10 40), not the grey of 256 colours (#767676)"

# f･2, RET, set 2 (the busy number): the condition-set list over the
# diagram's frame, both white, the outline between them an underline of row
# 10's blanks; the diagram's first bar green (done), as the window shows
# it: row 14, columns 11-13.
what="busy number"
# Each key once the window shows that the one before was taken: f･2 the
# menu's white window, RET the condition-set list with its bright green bar
# on set 1, ↓ the bar on set 2.
xdotool key F2
poll 10 cell_is 10 40 ffffff || fail "no menu after f･2: #$(cell_rgb 10 40)"
xdotool key Return
poll 10 cell_is 6 24 00ff00 || fail "no bar on set 1 of the list: #$(cell_rgb 6 24)"
xdotool key Down
poll 10 cell_is 7 24 00ff00 || fail "the bar did not move to set 2: #$(cell_rgb 7 24)"
xdotool key Return
bar_shown() { shot && [ "$(cell_rgb 14 12)" = 00af00 ]; }
poll 10 bar_shown || fail "the first bar is #$(cell_rgb 14 12), not green (#00af00)"
[ "$(cell_rgb 13 12)" = ffffff ] || fail "the bar spills into row 13: #$(cell_rgb 13 12)"
[ "$(cell_rgb 10 10)" = ffffff ] && [ "$(cell_rgb 11 10)" = ffffff ] ||
  fail "no white list and frame: #$(cell_rgb 10 10) #$(cell_rgb 11 10)"
[ "$(cell_bottom_rgb 10 10)" = 000000 ] || fail "no line between the list and the frame: #$(cell_bottom_rgb 10 10)"
[ "$(cell_bottom_rgb 9 10)" = ffffff ] || fail "a line inside the list: #$(cell_bottom_rgb 9 10)"
echo ok
