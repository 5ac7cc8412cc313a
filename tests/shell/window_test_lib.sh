# shellcheck shell=bash
# Set-up shared by the tests that drive the real launcher window under an X server: a work folder
# removed at exit with the launcher stopped, failures that show the launcher's output, waits, and
# the development servers.
# Sourced after the test has set `launcher` to the program.

# shellcheck source=../../scripts/dev-servers.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/dev-servers.sh"

work=$(mktemp -d)
pid=
# More to stop at exit, as commands, such as servers the launcher talks to.
at_exit=()
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  local command
  for command in "${at_exit[@]}"; do "$command" || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  if [ -s "$work/out" ]; then sed 's/^/launcher: /' "$work/out" >&2; fi
  exit 1
}

# On a busy machine the web view can take many times its usual second to paint, so every wait
# polls for its condition against a generous deadline instead of sleeping a fixed time.
patience=180

# find_window TITLE: the first visible window whose title matches TITLE (a regular expression).
# A search dies with BadWindow when a window it walks goes away meanwhile: search again.
find_window() {
  local deadline=$((SECONDS + patience)) found=
  while [ "$SECONDS" -lt "$deadline" ]; do
    found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) || true
    if [ -n "$found" ]; then
      echo "$found"
      return 0
    fi
    sleep 0.2
  done
  return 1
}

# start_launcher HOME ARGS...: starts the launcher and waits for its window (pid, wid, and its
# geometry in X, Y, WIDTH and HEIGHT).
start_launcher() {
  local home=$1
  shift
  EW_LAUNCHER_HOME="$home" "${launcher:?}" "$@" >"$work/out" 2>&1 &
  pid=$!
  wid=$(find_window '^Emberwake$') || fail "no window"
  eval "$(xdotool getwindowgeometry --shell "$wid")"
}

# wait_until COMMAND LIMIT: polls a measure until it exceeds the limit, up to the deadline.
wait_until() {
  local deadline=$((SECONDS + patience))
  while [ "$SECONDS" -lt "$deadline" ]; do
    if awk -v v="$($1)" -v limit="$2" 'BEGIN { exit !(v > limit) }'; then return 0; fi
    sleep 0.2
  done
  return 1
}

# serve_development SERVER: starts the development servers, stopped at exit; sets dev_connect_to.
serve_development() {
  at_exit+=(stop_dev_servers)
  start_dev_servers "$1" "$work/server" "$patience" ||
    fail "the development servers did not start: $(cat "$work/server")"
}

# brightest GEOMETRY: the brightest grey level (0 to 1) of a part of the window.
brightest() {
  import -window "$wid" -crop "$1" +repage -colorspace gray -format '%[fx:maxima]' info:
}

# gold_excess: how much redder than blue the wordmark's brightest parts are (a blank page: 0).
gold_excess() {
  import -window "$wid" -crop 177x30+36+22 +repage -format '%[fx:maxima.r-maxima.b]' info:
}

# signin_title: how bright the sign-in card's title is in the middle of a 1280x760 window.
signin_title() { brightest "240x60+520+190"; }

# sign_in_from_keyboard: types the development account Ash into the sign-in card and sends it.
sign_in_from_keyboard() {
  timeout "$patience" xdotool windowfocus --sync "$wid" || fail "the window does not take the focus"
  xdotool type --delay 10 'Ash'
  xdotool key Tab
  xdotool type --delay 10 'ember-dev-ash'
  xdotool key Return
}
