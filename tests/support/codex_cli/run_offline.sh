#!/usr/bin/env bash
# Runs a command in a private network namespace whose only interface is loopback, so nothing it does
# can reach another machine. With --responses-stub PORT LOG, the Responses API stand-in listens on
# 127.0.0.1:PORT inside that namespace for as long as the command runs.
# Usage: run_offline.sh [--responses-stub PORT LOG] -- COMMAND [ARGS...]
set -euo pipefail
if [ "${HARBORLITE_OFFLINE_INSIDE:-}" != 1 ]; then
  export HARBORLITE_OFFLINE_INSIDE=1
  exec unshare --net -- "$0" "$@"
fi
unset HARBORLITE_OFFLINE_INSIDE
ip link set lo up
stub_pid=""
if [ "${1:-}" = "--responses-stub" ]; then
  port="$2" log="$3"
  shift 3
  python3 "$(dirname "$0")/responses_stub.py" "$port" "$log" &
  stub_pid=$!
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.05
  done
fi
[ "${1:-}" = "--" ] && shift
status=0
"$@" || status=$?
[ -n "$stub_pid" ] && kill "$stub_pid" 2>/dev/null && wait "$stub_pid" 2>/dev/null || true
exit "$status"
