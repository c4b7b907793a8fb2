# Sourced by the window scripts: a scratch home (removed at exit, with every process the run started:
# those listed in `pids` and every other one carrying the run's HARBORLITE_TEST_SCOPE, such as WebKit's
# helper processes), pass/fail counting, and a private X server.
work=$(mktemp -d)
pids=()
export HARBORLITE_TEST_SCOPE="window-$$-$(basename "$work")"
# The processes whose environment held this run's scope when they started (grep itself runs without it).
scoped_pids() {
  local file
  for file in $(env -u HARBORLITE_TEST_SCOPE grep -lzxF "HARBORLITE_TEST_SCOPE=$HARBORLITE_TEST_SCOPE" \
    /proc/[0-9]*/environ 2>/dev/null); do
    file=${file#/proc/}
    echo "${file%/environ}"
  done
}
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  local left
  for _ in $(seq 50); do
    left=$(scoped_pids)
    [ -z "$left" ] && break
    kill -9 $left 2>/dev/null
    sleep 0.1
  done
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
# No shader cache: every run starts afresh.
export MESA_SHADER_CACHE_DISABLE=true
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
