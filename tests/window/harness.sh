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
  [ -n "${watchdog:-}" ] && kill "$watchdog" 2>/dev/null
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
# The script's own bound, when ctest gives one (HARBORLITE_SCRIPT_SECONDS, below ctest's): past it the
# script says so and what raises it, and ends. Every process of the run but the script is ended first,
# so the step it is in (a wait on the window, a key press) returns at once.
if [ -n "${HARBORLITE_SCRIPT_SECONDS:-}" ]; then
  script_pid=$$
  trap 'exit 124' TERM
  (
    sleep "$HARBORLITE_SCRIPT_SECONDS"
    echo "FAIL: the script ran past its bound of $HARBORLITE_SCRIPT_SECONDS s (a slower machine passes with a larger" \
      "HARBORLITE_TEST_PATIENCE, now ${HARBORLITE_TEST_PATIENCE:-1}, read when the tree is configured)"
    for pid in $(scoped_pids); do
      [ "$pid" = "$script_pid" ] || [ "$pid" = "$BASHPID" ] || kill "$pid" 2>/dev/null
    done
    kill -TERM "$script_pid"
  ) &
  watchdog=$!
fi
passes=0
failures=0
# The first failure also shows what the program has written to its standard error so far: a script
# that goes on to hang at a later step still leaves that in ctest's output.
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
  if [ "$failures" -eq 1 ] && [ -s "$work/app.err" ]; then
    echo "-- the program's standard error so far:"
    tail -n 40 "$work/app.err"
  fi
  return 0
}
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

# Every wait's deadline is its quiet-machine figure times HARBORLITE_TEST_PATIENCE, the one setting a
# slower machine raises (ctest passes the value the tree was configured with; its bound on the script
# is multiplied by the same figure). window_picture.py stretches its own waits the same way.
patience=${HARBORLITE_TEST_PATIENCE:-1}
[[ "$patience" =~ ^[1-9][0-9]*$ ]] || { echo "HARBORLITE_TEST_PATIENCE must be a whole number, not '$patience'"; exit 2; }
# gave_up SECONDS WHAT: says that a wait ran out, what it waited for, and what lets it wait longer.
gave_up() {
  echo "gave up after $1 s waiting for: $2 (a slower machine passes with a larger HARBORLITE_TEST_PATIENCE," \
    "now $patience, read when the tree is configured)" >&2
}
# wait_for SECONDS COMMAND...: runs the command until it succeeds, for at most SECONDS (times the
# patience). A deadline, not a count of tries: on a loaded machine each try takes longer. Each wait has
# a deadline far above what a quiet machine needs; ctest's bound on the script sits above their sum.
wait_for() {
  local seconds=$(($1 * patience))
  local end=$((SECONDS + seconds))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || { gave_up "$seconds" "$*"; return 1; }
    sleep 0.2
  done
}
# ended PID: the process is gone.
ended() { ! kill -0 "$1" 2>/dev/null; }

# start_xvfb: a private X server, named by DISPLAY from then on. Without auto-repeat (-r): the server
# repeats a key xdotool holds down, and on a loaded machine the gap between its press and release can
# pass the repeat delay, so one Tab became several and the focus landed further on. Without a reset
# when the last client leaves (-noreset): a window started again while a loaded server still resets
# could not open the display. The screen is 1600x1000, or the size given (WIDTHxHEIGHT).
start_xvfb() {
  exec 3>"$work/display"
  Xvfb -displayfd 3 -r -noreset -screen 0 "${1:-1600x1000}x24" -nolisten tcp >>"$work/xvfb.log" 2>&1 &
  pids+=($!)
  exec 3>&-
  wait_for 60 test -s "$work/display"
  export DISPLAY=":$(head -n1 "$work/display")"
}

# What the window shows, read by tests/window/window_picture.py: one process for each look or wait,
# which holds the connection and grabs the window as often as the wait needs.
window_picture() { /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/window_picture.py" "$@"; }
# harborlite_window PID: the first visible window of the process titled Harborlite, empty when none.
harborlite_window() { xdotool search --onlyvisible --pid "$1" --name '^Harborlite$' 2>/dev/null | head -n1; }
# picture WINDOW: a checksum of what the window shows now.
picture() { window_picture hash "$1" 2>/dev/null; }
# keys_and_redraw WINDOW KEYS...: presses the keys, then waits (at most a minute, times the patience)
# until the window shows a new picture, such as the focus moving or another view after a Return on a
# navigation entry.
keys_and_redraw() {
  local window=$1 before
  shift
  before=$(picture "$window")
  xdotool key --delay 60 "$@"
  window_picture changed "$window" "${before:-none}" 60
}
# settled WINDOW: waits (at most a minute, times the patience) until the window's picture has stayed the
# same for a second. Keys that move the focus are sent only then: an answer that arrives later adds rows and buttons, and a
# count of Tabs taken before that lands somewhere else.
settled() { window_picture settled "$1" 60 >/dev/null; }
# strip_shown WINDOW: waits until the providers view of a 1280-wide window shows its runtime strip (the
# blue of its 保存 button). The strip comes with the runtime settings' answer, which a loaded core may
# give after the picture has held still for a second; Tabs counted before it land elsewhere.
strip_blue() { [ "$(window_picture pixel "$strip_window" 1050 175)" = "srgb(23,105,224)" ]; }
strip_shown() { strip_window=$1; wait_for 60 strip_blue; }
# sees_colour WINDOW R G B SECONDS: whether the window shows a run of 16 pixels of that colour at some
# moment within SECONDS. For what shows only a few seconds (a toast): the window is looked at every
# twentieth of a second, in one process, so nothing a loaded machine delays goes by unwatched.
sees_colour() { window_picture flashes "$@"; }
