#!/usr/bin/env bash
# Runs a command in a private network namespace whose only interface is loopback, so nothing it does
# can reach another machine. Names resolve against a server of the namespace that answers every
# lookup at once with "no such name" (dns_refuser.py), as the namespace's own /etc/resolv.conf says.
# With --responses-stub PORT LOG, the Responses API stand-in listens on 127.0.0.1:PORT inside that
# namespace for as long as the command runs.
# Usage: run_offline.sh [--responses-stub PORT LOG] -- COMMAND [ARGS...]
set -euo pipefail
if [ "${HARBORLITE_OFFLINE_INSIDE:-}" != 1 ]; then
  export HARBORLITE_OFFLINE_INSIDE=1
  exec unshare --net --mount -- "$0" "$@"
fi
unset HARBORLITE_OFFLINE_INSIDE
here="$(dirname "$0")"
# Every wait below is a quiet machine's figure times the tests' one setting.
patience="${HARBORLITE_TEST_PATIENCE:-1}"
hint="a slower machine gets more time with HARBORLITE_TEST_PATIENCE raised (now $patience)"
ip link set lo up

helpers=()
stop_helpers() {
  for pid in "${helpers[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
}
trap stop_helpers EXIT

# The mount namespace is private (unshare's default propagation), so the host's file is untouched.
resolv="$(mktemp "${TMPDIR:-/tmp}/harborlite-resolv.XXXXXX")"
echo "nameserver 127.0.0.1" >"$resolv"
[ -e /etc/resolv.conf ] && mount --bind "$resolv" /etc/resolv.conf
rm -f "$resolv"
# With CODEX_STUB_OPENAI_TLS set, OpenAI's hosts are the stand-in's https side at 127.0.0.3.
if [ -n "${CODEX_STUB_OPENAI_TLS:-}" ]; then
  hosts="$(mktemp "${TMPDIR:-/tmp}/harborlite-hosts.XXXXXX")"
  printf '127.0.0.1 localhost\n127.0.0.3 api.openai.com chatgpt.com\n' >"$hosts"
  mount --bind "$hosts" /etc/hosts
  rm -f "$hosts"
fi
# Debian's interpreter, as everywhere in the tests: a python3 found first on PATH may be a version
# manager's shim, which starts dozens of programs before the script, at every run.
coproc refuser { exec /usr/bin/python3 "$here/dns_refuser.py"; }
helpers+=("$refuser_PID")
read -r -t $((30 * patience)) _ <&"${refuser[0]}" || { echo "the namespace's name server did not start; $hint" >&2; exit 1; }

if [ "${1:-}" = "--responses-stub" ]; then
  port="$2" log="$3"
  shift 3
  /usr/bin/python3 "$here/responses_stub.py" "$port" "$log" &
  helpers+=("$!")
  listening=
  for _ in $(seq $((100 * patience))); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && { listening=1; break; }
    sleep 0.05
  done
  [ -n "$listening" ] || { echo "the Responses stand-in did not listen on port $port; $hint" >&2; exit 1; }
fi
[ "${1:-}" = "--" ] && shift
status=0
"$@" || status=$?
exit "$status"
