#!/usr/bin/env bash
# What a screen reader hears of the real launcher (run through xvfb-run with a 1600x1000 screen,
# inside dbus-run-session): with the session's accessibility bus running, against the development
# servers, the page's tree read through AT-SPI names the window buttons Minimise and Close and the
# sign-in form by its title; signed in from the keyboard, the big button has the focus and the
# picked channel is pressed; Settings is a dialog whose close-on-launch switch says it is on, and
# off once flipped; an install into a folder that is not empty ends in an alert named by the
# notice's title and described by its text.
set -euo pipefail
launcher=$1
server=$2
heard_script="$(dirname "${BASH_SOURCE[0]}")/atspi_heard.py"
# shellcheck source=window_test_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/window_test_lib.sh"
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "no session bus: run it inside dbus-run-session"

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/bus.log" 2>&1 &
bus_pid=$!
stop_bus() { kill "$bus_pid" 2>/dev/null || true; }
at_exit+=(stop_bus)

serve_development "$server"
game="$work/home/Games/Emberwake"
mkdir -p "$game" "$work/launcher-home"
echo stray >"$game/stray.txt"
HOME="$work/home" EW_DEV_CONNECT_TO="$dev_connect_to" start_launcher "$work/launcher-home"

# heard ID EXPECTED: waits until a reader is told EXPECTED of the page's element ID: its role,
# name, description, states, value and value text, as atspi_heard.py prints them.
heard() {
  local deadline=$((SECONDS + patience)) now=
  while [ "$SECONDS" -lt "$deadline" ]; do
    now=$(/usr/bin/python3 "$heard_script" "$1" 2>"$work/heard.err") || true
    if [ "$now" = "$1|$2" ]; then
      echo "heard $now"
      return 0
    fi
    sleep 0.5
  done
  fail "a reader hears ${now:-nothing} of $1 (expected $1|$2; $(cat "$work/heard.err"))"
}

heard wmin "push button|Minimise|Minimise|sensitive||"
heard wclose "push button|Close|Close|sensitive||"
heard signform "form/form|Sign in||sensitive||"
sign_in_from_keyboard

heard play "push button|Install||focused,sensitive||"
heard chanlatest "toggle button|Latest|The build we've tested the most|pressed,sensitive||"
heard chanexp "toggle button|Experimental|Newer builds that can still be rough|sensitive||"

# Settings from the gear (36 + 78 + 36 from the right, 22 from the top), its switch flipped with
# the space bar.
xdotool mousemove --window "$wid" $((1280 - 36 - 78 - 18)) 40 click 1
heard settings "dialog/dialog|Settings||sensitive||"
toggle="toggle button/switch|Close the launcher when the game starts|You can reopen it any time."
heard settoggle "$toggle|checked,sensitive||"
xdotool key Tab Tab Tab
heard settoggle "$toggle|checked,focused,sensitive||"
xdotool key space
heard settoggle "$toggle|focused,sensitive||"

# Settings left, the big button (20 inside the play panel, 340 wide and 44 from the right, 58
# high above the panel's 18 and the installed line's 26) installs into a folder with a stray file.
xdotool key Escape
heard play "push button|Install||sensitive||"
xdotool mousemove --window "$wid" $((1280 - 44 - 170)) $((760 - 34 - 18 - 26 - 29)) click 1
heard notice "alert/alertdialog|That folder has other files in it.|Pick an empty folder for the game in Settings.|sensitive||"

kill "$pid"
wait "$pid" || true
pid=
echo "passed"
