# Sourced by the window scripts: a scratch home (removed at exit, with every process listed in `pids`),
# pass/fail counting, and a private X server.
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
passes=0
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; passes=$((passes + 1)); }
# finish: the counts, and the script's status.
finish() {
  echo "$passes passed, $failures failed"
  [ "$failures" -eq 0 ]
}

mkdir -p "$work"/{home,config,data,cache,codex}
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
export CODEX_HOME=$work/codex NO_AT_BRIDGE=1
unset LOCALAPPDATA WAYLAND_DISPLAY

# start_xvfb: a private X server, named by DISPLAY from then on.
start_xvfb() {
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  exec 3>&-
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$work/display")"
}
