# shellcheck shell=bash
# Starting and stopping the development servers, for scripts/run-dev.sh and the window tests that
# run the launcher against them. Sourced, not run.

dev_server_pid=
dev_connect_to=

# start_dev_servers SERVER LOG SECONDS: starts the development servers on a free port with their
# output in LOG and waits up to SECONDS for the address they print once they are ready. Sets
# dev_server_pid and dev_connect_to (the value for EW_DEV_CONNECT_TO); when they end or stay silent
# it stops them and returns 1.
start_dev_servers() {
  local server=$1 log=$2 deadline=$((SECONDS + $3))
  "$server" --port 0 >"$log" 2>&1 &
  dev_server_pid=$!
  while :; do
    dev_connect_to=$(sed -n 's/^EW_DEV_CONNECT_TO=//p' "$log" 2>/dev/null)  # not yet made at first
    [ -z "$dev_connect_to" ] || return 0
    if ! kill -0 "$dev_server_pid" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
      stop_dev_servers
      return 1
    fi
    sleep 0.1
  done
}

stop_dev_servers() {
  if [ -n "$dev_server_pid" ]; then
    kill "$dev_server_pid" 2>/dev/null || true
    wait "$dev_server_pid" 2>/dev/null || true
    dev_server_pid=
  fi
}
