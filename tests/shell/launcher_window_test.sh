#!/usr/bin/env bash
# The real launcher under an X server (run through xvfb-run with a 1600x1000 screen): exit code
# 101 without a display; the centred frameless window on the embedded page, the top bar painted
# from boot through the script bridge, a link dragged onto the window not leaving the page, the
# sign-in card reached over a hostile record and news cache, and the page's close button ending
# the process with 0.
set -euo pipefail
launcher=$1
link_drag=$2
# shellcheck source=window_test_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/window_test_lib.sh"

echo "== no display"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY EW_LAUNCHER_HOME="$work/nodisplay" "$launcher" 2>"$work/stderr" || status=$?
[ "$status" -eq 101 ] || fail "without a display the exit code is $status"
grep -q '^the launcher window: ' "$work/stderr" || fail "standard error: $(cat "$work/stderr")"
[ ! -e "$work/nodisplay" ] || fail "the launcher home was touched"

# close_by_page: presses the page's close button (14 from the right, 10 from the top, 30 by 24)
# until the process ends; a press that came before the page's script took its buttons is lost.
close_by_page() {
  local deadline=$((SECONDS + patience))
  while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
    xdotool mousemove --window "$wid" $((WIDTH - 14 - 15)) 22 click 1
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.2
    done
  done
  kill -0 "$pid" 2>/dev/null && fail "the page's close button did not end the launcher"
  status=0
  wait "$pid" || status=$?
  pid=
  [ "$status" -eq 0 ] || fail "closing the window ended the process with $status"
}

gear_area="36x36+$((1280 - 36 - 78 - 36))+22"

echo "== signed in, started with arguments"
home="$work/in"
mkdir -p "$home"
printf '{"session": "s", "name": "Ember#1234"}' >"$home/launcher.json"
cp "$home/launcher.json" "$work/record"
start_launcher "$home" --help --version --display=:99
[ "${WIDTH}x$HEIGHT" = 1280x760 ] || fail "window size ${WIDTH}x$HEIGHT"
[ "$X,$Y" = 160,120 ] || fail "window not centred: $X,$Y"
xprop -id "$wid" WM_NORMAL_HINTS | grep -q 'minimum size: 1024 by 640' || fail "no minimum size"
xprop -id "$wid" _MOTIF_WM_HINTS | grep -q '= 0x2, 0x0,' || fail "the window has a frame"
xprop -id "$wid" _NET_WM_ICON | grep -q 'Icon (16 x 16)' || fail "no window icon"
wait_until gold_excess 0.15 || fail "the page was not painted"
gear() { brightest "$gear_area"; }
wait_until gear 0.6 || fail "the settings button of a signed-in player does not show"
# drag_link_onto_window: drags a link to a local HTTPS address from a small window of its own onto
# the page's background, as out of a browser; the page must stay and nothing may connect there.
drag_link_onto_window() {
  "$link_drag" >"$work/drag" 2>&1 &
  local drag_pid=$! source
  source=$(find_window '^link drag$') || fail "no link to drag"
  xdotool mousemove --window "$source" 40 30 mousedown 1
  for step in 1 2 3 4 5 6 7 8; do
    xdotool mousemove $((40 + step * (X + 400 - 40) / 8)) $((30 + step * (Y + 300 - 30) / 8))
    sleep 0.2
  done
  xdotool mousemove $((X + 405)) $((Y + 305))
  sleep 0.5
  xdotool mouseup 1
  wait "$drag_pid" || fail "the link window failed: $(cat "$work/drag")"
  grep -qx 'drop accepted' "$work/drag" || fail "the window never took the dropped link: $(cat "$work/drag")"
  grep -qx 'connection none' "$work/drag" || fail "the window followed the dropped link: $(cat "$work/drag")"
  kill -0 "$pid" || fail "the launcher ended on a dropped link"
  wait_until gold_excess 0.15 || fail "the page went away on a dropped link"
}
drag_link_onto_window
close_by_page
cmp -s "$home/launcher.json" "$work/record" || fail "launcher.json changed"
# No servers answer here: the log holds at most the failures of the page's account and update checks.
if [ -e "$home/launcher.log" ]; then
  others=$(grep -Ev '^[0-9]+ (api unreachable: |latest\.json \(latest\): )' "$home/launcher.log" || true)
  [ -z "$others" ] || fail "unexpected log lines: $others"
fi

echo "== signed out, fresh home"
home="$work/out-home"
mkdir -p "$home"
start_launcher "$home"
wait_until gold_excess 0.15 || fail "the page was not painted"
# The page has routed once the sign-in card's title shows in the middle of the window.
wait_until signin_title 0.7 || fail "the sign-in card does not show"
kill -0 "$pid" || fail "the launcher did not stay up"
signed_out_gear=$(gear)
close_by_page
[ -z "$(ls -A "$home")" ] || fail "the launcher wrote into its home: $(ls -A "$home")"

awk -v v="$signed_out_gear" 'BEGIN { exit !(v < 0.45) }' ||
  fail "the settings button shows while signed out ($signed_out_gear)"

# A record and a news cache that no reader may choke on: the page still routes to the sign-in card.
hostile_documents=(
  "$(awk 'BEGIN { for (i = 0; i < 100000; i++) printf "["; for (i = 0; i < 100000; i++) printf "]" }')"
  '[{"title": "x", "date": 1e999}]'
  '{"session": "s", "name": "'"$(head -c 65000 /dev/zero | tr '\0' a)"
)
for document in "${hostile_documents[@]}" nul; do
  echo "== signed out, hostile record and news cache (${document:0:12})"
  home="$work/hostile-home"
  rm -rf "$home"
  mkdir -p "$home/news-cache"
  for file in "$home/launcher.json" "$home/news-cache/index.json"; do
    if [ "$document" = nul ]; then printf '[]\0 junk' >"$file"; else printf '%s' "$document" >"$file"; fi
  done
  start_launcher "$home"
  wait_until signin_title 0.7 || fail "the sign-in card does not show over a hostile cache"
  kill -0 "$pid" || fail "the launcher did not stay up over a hostile cache"
  close_by_page
done
echo "passed"
