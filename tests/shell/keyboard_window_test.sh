#!/usr/bin/env bash
# The keyboard in the real launcher (run through xvfb-run with a 1600x1000 screen): against the
# development servers, signed in from the keyboard, the big button has the focus with the page's
# gold ring, and each Tab shows the ring on a control: the window buttons after the big button and
# the first control again after them, Read article again once the reader it opened is closed (the
# reader's body holding the focus meanwhile), and the next card after it. The
# big button installs into a folder that is not empty: the notice takes the focus on its first
# button, whose Try again then installs; the big button, disabled meanwhile, has it again as Play,
# and again once the game it started has stopped reading "Playing".
set -euo pipefail
launcher=$1
server=$2
# shellcheck source=window_test_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/window_test_lib.sh"
# Every wait has a bound of seconds, so a broken build fails fast: the window and its first paint
# get the patience of a busy machine, each step after them a few seconds.
patience=30
step=10
serve_development "$server"
# A stray file in the default install folder makes the first install fail at once with a notice;
# the launcher stays open when the game starts.
game="$work/home/Games/Emberwake"
mkdir -p "$game" "$work/launcher-home"
echo stray >"$game/stray.txt"
printf '{"close_on_launch": false}' >"$work/launcher-home/launcher.json"
HOME="$work/home" EW_DEV_CONNECT_TO="$dev_connect_to" start_launcher "$work/launcher-home"

# gold PICTURE X Y WIDTH: the share of the ring's gold in the 4 rows from 6 to 2 above a control
# whose top edge is at Y, from X over WIDTH; the ring (2 px, 2 px off the control) fills half.
gold() {
  convert "$1" -crop "${4}x4+$2+$(($3 - 6))" +repage -depth 8 txt:- | awk -F'[(,):]+' '
    NR > 1 { n++; if (($4 - 247)^2 <= 400 && ($5 - 199)^2 <= 400 && ($6 - 92)^2 <= 900) g++ }
    END { print g / n }'
}

# ring_on [--within SECONDS] NAME X Y WIDTH: waits until the ring shows above that control.
ring_on() {
  local bound=$step
  if [ "$1" = --within ]; then
    bound=$2
    shift 2
  fi
  local name=$1 deadline=$((SECONDS + bound)) share=0
  shift
  while [ "$SECONDS" -lt "$deadline" ]; do
    if import -window "$wid" "$work/shot.png" 2>/dev/null; then
      share=$(gold "$work/shot.png" "$@")
      if awk -v v="$share" 'BEGIN { exit !(v > 0.3) }'; then
        echo "ring on $name"
        return 0
      fi
    fi
    sleep 0.3
  done
  fail "no focus ring on $name (gold share $share)"
}

# Places at 1280x760: the gear 36 + 78 + 36 from the right and 22 from the top; Read article 44
# from the left with its bottom 230 from the window's; the news cards 44 and 268 from the left,
# 150 high and 34 from the bottom; the big button 20 inside the play panel (340 wide, 44 from the
# right), 58 high, above the panel's 18 and the installed line's 26; the reader's body 34 inside
# the reader (260 from the left), 193 from the top below a one-line title.
gear=(gear $((1280 - 36 - 78 - 36)) 22 36)
minimise=(minimise $((1280 - 14 - 30 - 6 - 30)) 10 30)
close=(close $((1280 - 14 - 30)) 10 30)
read_article=("Read article" 44 $((760 - 230 - 38)) 100)
first_card=("the first card" 44 $((760 - 34 - 150)) 200)
second_card=("the second card" 268 $((760 - 34 - 150)) 200)
article=("the reader's body" $((260 + 34)) 193 400)
play=("the big button" $((1280 - 44 - 340 + 20)) $((760 - 34 - 18 - 26 - 58)) 200)

# The page is painted once the wordmark shows gold (the web view is white before), and it has
# routed once the sign-in card's title shows in the middle of the window.
wait_until gold_excess 0.15 || fail "the page was not painted"
wait_until signin_title 0.7 || fail "the sign-in card does not show"
sign_in_from_keyboard

# The home screen is painted once the second card's border shows.
card_border() {
  import -window "$wid" -crop "150x1+$((268 + 30))+$((760 - 34 - 150))" +repage -depth 8 txt:- |
    awk -F'[(,):]+' 'NR > 1 { n++; if (($4 - 80)^2 <= 9 && ($5 - 84)^2 <= 9 && ($6 - 90)^2 <= 9) b++ } END { print b / n }'
}
wait_until card_border 0.9 || fail "the home screen does not show"
ring_on "${play[@]}"
xdotool key Tab
ring_on "${minimise[@]}"
xdotool key Tab
ring_on "${close[@]}"
xdotool key Tab
ring_on "${gear[@]}"

xdotool key Tab
ring_on "${read_article[@]}"
xdotool key Return
ring_on "${article[@]}"
xdotool key Escape
ring_on "${read_article[@]}"
xdotool key Tab
ring_on "${first_card[@]}"

# The second and third cards, the two channels and the big button (Install, as the game is not
# there); then the window buttons, and round to the gear.
xdotool key Tab
ring_on "${second_card[@]}"
xdotool key Tab Tab Tab Tab
ring_on "${play[@]}"
xdotool key Tab
ring_on "${minimise[@]}"
xdotool key Tab
ring_on "${close[@]}"
xdotool key Tab
ring_on "${gear[@]}"

# ring_box GEOMETRY: the gold of the ring in that part of the window: how many pixels, and their
# bounding box in window coordinates (left top right bottom).
ring_box() {
  local x=${1#*+}
  local y=${x#*+}
  x=${x%+*}
  import -window "$wid" -crop "$1" +repage -depth 8 txt:- 2>/dev/null | awk -F'[(,):]+' -v x0="$x" -v y0="$y" '
    NR > 1 && ($4 - 247)^2 <= 400 && ($5 - 199)^2 <= 400 && ($6 - 92)^2 <= 900 {
      n++; px = $1 + x0; py = $2 + y0
      if (n == 1 || px < l) l = px; if (n == 1 || px > r) r = px
      if (n == 1 || py < t) t = py; if (n == 1 || py > b) b = py
    }
    END { print n + 0, l + 0, t + 0, r + 0, b + 0 }'
}

# The notice (580 wide, centred) takes the focus on its first button, 56 + 34 inside its left
# edge: a ring 8 px higher than the button's 38 px, its left edge 4 px left of the button's.
xdotool key Shift+Tab Shift+Tab Shift+Tab
ring_on "${play[@]}"
xdotool key Return
first_button=$(((1280 - 580) / 2 + 1 + 34 + 56))
deadline=$((SECONDS + step))
while :; do
  read -r count left top right bottom < <(ring_box "580x500+$(((1280 - 580) / 2))+130")
  if [ "$count" -gt 150 ] && [ "$left" -eq $((first_button - 4)) ] && [ $((bottom - top + 1)) -eq 46 ]; then break; fi
  [ "$SECONDS" -lt "$deadline" ] ||
    fail "no focus ring on the notice's first button (gold $count px from $left,$top to $right,$bottom)"
  sleep 0.3
done
echo "ring on the notice's first button"

# Try again, with the folder emptied: the big button reads Installing, disabled, and then Play with
# the focus; Enter starts the game, which notes its start in its folder, and Play has the focus
# again once Playing has stood for its 8 seconds.
rm "$game/stray.txt"
xdotool key Return
ring_on "${play[@]}"
xdotool key Return
deadline=$((SECONDS + step))
until [ -s "$game/started.txt" ]; do
  [ "$SECONDS" -lt "$deadline" ] || fail "Enter on Play did not start the game"
  sleep 0.2
done
ring_on --within $((8 + step)) "${play[@]}"

kill "$pid"
wait "$pid" || true
pid=
echo "passed"
