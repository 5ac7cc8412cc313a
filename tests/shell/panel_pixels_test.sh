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
work=$(mktemp -d)
pid=
server_pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  if [ -s "$work/out" ]; then sed 's/^/launcher: /' "$work/out" >&2; fi
  exit 1
}

"$server" --port 0 >"$work/server" 2>&1 &
server_pid=$!
connect_to=
for _ in $(seq 300); do
  connect_to=$(sed -n 's/^EW_DEV_CONNECT_TO=//p' "$work/server")
  if [ -n "$connect_to" ] || ! kill -0 "$server_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
[ -n "$connect_to" ] || fail "the development servers did not start: $(cat "$work/server")"

# A stray file in the default install folder makes the install fail at once with a notice.
mkdir -p "$work/home/Games/Emberwake" "$work/launcher-home"
echo stray >"$work/home/Games/Emberwake/stray.txt"
HOME="$work/home" EW_LAUNCHER_HOME="$work/launcher-home" EW_DEV_CONNECT_TO="$connect_to" \
  "$launcher" >"$work/out" 2>&1 &
pid=$!
wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Emberwake$' | head -1) || fail "no window"

shot() { import -window "$wid" "$work/shot.png"; }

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

# check_panel NAME PANEL_WIDTH: waits up to 30 s for the panel's left edge on whole pixels where
# centring puts it, then finds its top edge in a column just inside that edge.
check_panel() {
  local name=$1 width=$2 left= top= _
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  local lo=$(((WIDTH - width) / 2)) hi=$(((WIDTH - width + 1) / 2)) middle=$((HEIGHT / 2))
  for _ in $(seq 60); do
    shot
    left=$(clean_edges "$((width / 2))x1+$((lo - 4))+$middle" |
      awk -v base=$((lo - 4)) -v lo="$lo" -v hi="$hi" '{ x = base + $1 } x >= lo && x <= hi { print x; exit }')
    [ -n "$left" ] && break
    sleep 0.5
  done
  [ -n "$left" ] || fail "$name at ${WIDTH}x$HEIGHT: no clean left edge at x $lo..$hi"
  top=$(clean_edges "1x$middle+$((left + 20))+0" | head -1)
  [ -n "$top" ] || fail "$name at ${WIDTH}x$HEIGHT: no clean top edge above the middle"
  echo "$name at ${WIDTH}x$HEIGHT: left $left, top $top"
}

click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }

check_panel "sign-in card" 400
xdotool windowfocus --sync "$wid"
xdotool type --delay 10 'Ash'
xdotool key Tab
xdotool type --delay 10 'ember-dev-ash'
xdotool key Return

# The home screen: the first news card (44 from the left, 34 from the bottom, 210 by 150).
sleep 3
click 149 651
sleep 2  # the article's blocks, so the reader stands at its full height
check_panel "reader" 760
xdotool key Escape
sleep 2
# The big button of the play panel installs into the folder that is not empty.
click 1066 652
check_panel "notice" 580

xdotool windowsize "$wid" 1025 641
check_panel "notice" 580
# The gear (its right edge 36 + 78 from the window's), Settings, then back home by Escape and the
# first news card of the narrow layout (32 from the left, 34 from the bottom, 150 by 128).
click $((1025 - 36 - 78 - 18)) 40
check_panel "Settings" 560
xdotool key Escape
sleep 2
click 107 $((641 - 34 - 64))
sleep 2
check_panel "reader" 760

kill "$pid"
wait "$pid" || true
pid=
echo "passed"
