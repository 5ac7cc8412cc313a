#!/usr/bin/env bash
# The centred panels of the real launcher land on whole device pixels (run through xvfb-run with
# a 1600x1000 screen): against the development servers, signed in as a development account, the
# sign-in card, the reader, an install-failure notice and Settings are photographed at 1280x760
# and at the odd size 1025x641, and each panel's left and top edges are found in the picture.
#
# A panel on whole pixels shows its 1 px outline (#07090a) and its 1 px border (#50545a) as two
# clean columns and rows; half a pixel off, both smear into blends that match neither colour.
set -euo pipefail
launcher=$1
server=$2
# shellcheck source=window_test_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/window_test_lib.sh"
serve_development "$server"

# A stray file in the default install folder makes the install fail at once with a notice.
mkdir -p "$work/home/Games/Emberwake" "$work/launcher-home"
echo stray >"$work/home/Games/Emberwake/stray.txt"
HOME="$work/home" EW_DEV_CONNECT_TO="$dev_connect_to" start_launcher "$work/launcher-home"

# clean_edges LINE: the offsets along a one-pixel line of the picture ("WxH+X+Y") where the
# outline colour is followed by the border colour, each within 3 of its value per channel.
clean_edges() {
  convert "$work/shot.png" -crop "$1" +repage -depth 8 txt:- | awk -F'[(,):]+' '
    NR > 1 {
      at = $1 > $2 ? $1 : $2
      outline = ($4 - 7)^2 <= 9 && ($5 - 9)^2 <= 9 && ($6 - 10)^2 <= 9
      border = ($4 - 80)^2 <= 9 && ($5 - 84)^2 <= 9 && ($6 - 90)^2 <= 9
      if (border && last_outline) print at
      last_outline = outline
    }'
}

# measure_panel PANEL_WIDTH: photographs the window and finds a panel that wide: its left edge on
# whole pixels where centring puts it (x lo..hi), then its top edge in a column just inside that
# edge; left and top stay empty where not found.
# shellcheck disable=SC2153 # WIDTH and HEIGHT come from the geometry xdotool prints
measure_panel() {
  local width=$1
  left='' top=''
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  lo=$(((WIDTH - width) / 2)) hi=$(((WIDTH - width + 1) / 2)) middle=$((HEIGHT / 2))
  import -window "$wid" "$work/shot.png" 2>"$work/shot.err" || return 0
  left=$(clean_edges "$((width / 2))x1+$((lo - 4))+$middle" |
    awk -v base=$((lo - 4)) -v lo="$lo" -v hi="$hi" '{ x = base + $1 } x >= lo && x <= hi { print x; exit }')
  if [ -n "$left" ]; then top=$(clean_edges "1x$middle+$((left + 20))+0" | head -1); fi
}

# check_panel [--top-within Y] NAME PANEL_WIDTH [OPEN...]: photographs the window until the panel
# shows with both edges (its top edge at Y or above, where given) and reports them. OPEN is a
# command run while the panel does not show, and again after a while: a click that came before
# the page was ready for it is lost, and a panel the page covered again must be opened again.
check_panel() {
  local highest=
  if [ "$1" = --top-within ]; then
    highest=$2
    shift 2
  fi
  local name=$1 width=$2 deadline=$((SECONDS + patience)) opened=
  shift 2
  while :; do
    measure_panel "$width"
    if [ -n "$top" ] && { [ -z "$highest" ] || [ "$top" -le "$highest" ]; }; then break; fi
    [ "$SECONDS" -lt "$deadline" ] || break
    if [ $# -gt 0 ] && [ -z "$left" ] && { [ -z "$opened" ] || [ "$SECONDS" -ge $((opened + 10)) ]; }; then
      "$@"
      opened=$SECONDS
    fi
    sleep 0.3
  done
  local at="$name at ${WIDTH}x$HEIGHT"
  [ -n "$left" ] || fail "$at: no clean left edge at x $lo..$hi $(cat "$work/shot.err")"
  [ -n "$top" ] || fail "$at: no clean top edge above the middle"
  [ -z "$highest" ] || [ "$top" -le "$highest" ] || fail "$at: the top edge stays at $top, below $highest"
  echo "$at: left $left, top $top"
}

click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }

# resize WIDTH HEIGHT: resizes the window and waits until the X server has it at that size.
resize() {
  local deadline=$((SECONDS + patience))
  xdotool windowsize "$wid" "$1" "$2"
  while :; do
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    [ "${WIDTH}x$HEIGHT" != "$1x$2" ] || return 0
    [ "$SECONDS" -lt "$deadline" ] || fail "the window stays at ${WIDTH}x$HEIGHT, not $1x$2"
    sleep 0.2
  done
}

check_panel "sign-in card" 400
sign_in_from_keyboard

# The reader stands at its full height once the article's blocks are in: its top edge is then about 68
# down, 10 below the top bar (82% of the window's height at 1280x760, the room left by the top bar at
# 1025x641), and far lower before. First the home screen's first news card (44 from the left, 34
# from the bottom, 210 by 150).
reader_top=70
check_panel --top-within "$reader_top" "reader" 760 click 149 651
xdotool key Escape
# The big button of the play panel installs into the folder that is not empty; it is disabled
# while the home screen checks for updates again.
check_panel "notice" 580 click 1066 652

resize 1025 641
check_panel "notice" 580
# The gear (its right edge 36 + 78 from the window's) opens Settings; pressed once only, as a
# second press closes them again.
click $((1025 - 36 - 78 - 18)) 40
check_panel "Settings" 560
# Back home by Escape, then the first news card of the narrow layout (32 from the left, 34 from the
# bottom, 150 by 128).
xdotool key Escape
check_panel --top-within "$reader_top" "reader" 760 click 107 $((641 - 34 - 64))

kill "$pid"
wait "$pid" || true
pid=
echo "passed"
