#!/usr/bin/env bash
# The real program: start-up failures without a window, then the window under Xvfb with its title,
# size, minimum size and the page's colour, and a clean exit when the window goes away.
#   smoke.sh PATH_TO_HARBORLITE
set -uo pipefail
app=$1
source "$(dirname "$0")/harness.sh"

# No display: one clear line, non-zero status, after the engine was built.
env -u DISPLAY "$app" >"$work/out" 2>"$work/err"
status=$?
if [ "$status" -ne 0 ] && [ "$(wc -l <"$work/err")" -eq 1 ] && grep -q '^error while running Harborlite: .*display' "$work/err"; then
  pass "no display: $(cat "$work/err")"
else
  fail "no display: status $status, stderr: $(cat "$work/err")"
fi
[ -d "$XDG_DATA_HOME/Harborlite" ] && pass "the engine was built before the window" ||
  fail "the engine did not create its data directory before the window"

# The engine's failure comes first: a data directory that cannot be created is reported rather than the
# missing display.
touch "$work/not-a-directory"
env -u DISPLAY XDG_DATA_HOME="$work/not-a-directory" "$app" >"$work/out" 2>"$work/err"
status=$?
if [ "$status" -eq 101 ] && grep -q '^unable to initialize Harborlite: ' "$work/err"; then
  pass "start-up failure: $(cat "$work/err")"
else
  fail "start-up failure: status $status, stderr: $(cat "$work/err")"
fi

# The window under a private X server.
start_xvfb

# With a display the window is built while the engine opens; its failure is said in a dialog of the
# window, and once that is closed it ends the program with the start-up text and status.
XDG_DATA_HOME="$work/not-a-directory" "$app" >"$work/out" 2>"$work/err" &
failing_pid=$!
pids+=("$failing_pid")
dialog=""
wait_for 60 eval 'dialog=$(xdotool search --all --onlyvisible --pid "$failing_pid" --name "^Harborlite can.t start$" 2>/dev/null | head -n1); [ -n "$dialog" ]'
if [ -n "$dialog" ]; then
  pass "start-up failure said in the window"
  /usr/bin/python3 "$(dirname "$0")/close_window.py" "$dialog"
else
  fail "start-up failure with a display: no dialog; stderr: $(cat "$work/err")"
fi
wait_for 60 ended "$failing_pid" || kill "$failing_pid"
wait "$failing_pid"
status=$?
if [ "$status" -eq 101 ] && [ "$(wc -l <"$work/err")" -eq 1 ] && grep -q '^unable to initialize Harborlite: ' "$work/err"; then
  pass "start-up failure with a display: $(cat "$work/err")"
else
  fail "start-up failure with a display: status $status, stderr: $(cat "$work/err")"
fi

"$app" >"$work/app.out" 2>"$work/app.err" &
app_pid=$!
pids+=("$app_pid")

# find_window PID: the program's first visible window titled Harborlite, waiting up to two minutes. A
# window that goes away during the search makes xdotool fail with an X error, so the search is simply
# repeated.
find_window() {
  local pid=$1 found=""
  wait_for 120 eval 'found=$(harborlite_window "$pid"); [ -n "$found" ]'
  echo "$found"
}

window=$(find_window "$app_pid")
if [ -z "$window" ]; then
  fail "no window titled Harborlite appeared; stderr: $(cat "$work/app.err")"
  exit 1
fi
pass "window $window titled Harborlite"

geometry() { xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: //p'; }
[ "$(geometry)" = 1280x860 ] && pass "initial size 1280x860" || fail "initial size is $(geometry)"

xdotool windowsize "$window" 800 600
# The X server may show the asked size for a moment before GTK holds the window to its minimum.
wait_for 60 eval '[ "$(geometry)" = 960x680 ]'
[ "$(geometry)" = 960x680 ] && pass "cannot be made smaller than 960x680" || fail "after asking for 800x600 it is $(geometry)"

# The window's colour before the page paints, then the page's own ground, fills the workspace (the
# sidebar is white, so the point sits at the bottom right of the 960x680 window).
colour=""
page_colour() {
  colour=$(window_picture pixel "$window" 950 670)
  [ "$colour" = "srgb(238,240,244)" ] || [ "$colour" = "srgb(238,241,245)" ]
}
wait_for 60 page_colour
[ "$colour" = "srgb(238,240,244)" ] || [ "$colour" = "srgb(238,241,245)" ] && pass "window shows the page colour ($colour)" ||
  fail "window colour is $colour"

# The page leaves its start screen once its first refresh through the real message handler has
# answered: the active navigation entry's pale blue ground (#eaf2fe) appears in the window.
frame_drawn() { window_picture shows "$window" 234 242 254 0.0005 60; }
frame_drawn && pass "the page shows its frame after the core answered" || fail "the page never left its start screen"

kill -0 "$app_pid" 2>/dev/null || fail "the program ended by itself: $(cat "$work/app.err")"

# close_and_expect_clean_end WINDOW PID STDERR_FILE LABEL: the window is closed the way a window
# manager does it; the program must end with status 0.
close_and_expect_clean_end() {
  local window=$1 pid=$2 err=$3 label=$4 status
  /usr/bin/python3 "$(dirname "$0")/close_window.py" "$window"
  if ! wait_for 60 ended "$pid"; then
    fail "$label: the program still runs after its window was closed"
    return
  fi
  wait "$pid"
  status=$?
  if [ "$status" -eq 0 ]; then
    pass "$label: the program ends with status 0"
  else
    fail "$label: status $status, stderr: $(cat "$err")"
  fi
}

close_and_expect_clean_end "$window" "$app_pid" "$work/app.err" "closing the window"

# Closing the window while a call is still running ends the program all the same: the page's
# connection test reaches a loopback server that accepts and never answers, and the window is closed
# while the core still waits for the answer.
/usr/bin/python3 "$(dirname "$0")/silent_server.py" "$work/silent" &
pids+=($!)
wait_for 60 test -e "$work/silent.port"
# open_window NAME X Y: the program started again (its output in NAME.out and NAME.err), its process in
# `run_pid`, its window in `window` (empty when none appeared), and once its frame is drawn, the
# pointer at X,Y over it and the focus in it.
open_window() {
  "$app" >"$work/$1.out" 2>"$work/$1.err" &
  run_pid=$!
  pids+=("$run_pid")
  window=$(find_window "$run_pid")
  [ -n "$window" ] || return 1
  frame_drawn
  xdotool mousemove --window "$window" "$2" "$3"
  xdotool windowfocus --sync "$window" 2>/dev/null
  return 0
}

if ! open_window stuck 1200 800; then
  fail "no window for the run with a call in flight; stderr: $(cat "$work/stuck.err")"
else
  stuck_pid=$run_pid
  # "供应商", then the form's name field (past the other six entries, the Codex home field, its refresh
  # button, the runtime strip's four fields and three buttons, "新建" and "ID"), then from the Base URL
  # field past the model, effort, key, protocol, the check box and "保存 Provider" to "连接测试".
  keys_and_redraw "$window" Tab && keys_and_redraw "$window" Tab Return ||
    fail "the providers view did not open"
  settled "$window" || fail "the providers view never settled"
  strip_shown "$window" || fail "the providers view never showed its runtime strip"
  xdotool key --delay 60 $(printf 'Tab %.0s' $(seq 18))
  xdotool type --delay 40 "Silent"
  xdotool key --delay 60 Tab
  xdotool type --delay 40 "http://127.0.0.1:$(cat "$work/silent.port")/v1"
  xdotool key --delay 60 Tab Tab Tab Tab Tab Tab Tab Return
  wait_for 60 test -e "$work/silent.accepted"
  if [ ! -e "$work/silent.accepted" ]; then
    fail "the page's connection test never reached the loopback server"
  elif [ -e "$work/silent.dropped" ]; then
    fail "the call ended before the window was closed"
  else
    close_and_expect_clean_end "$window" "$stuck_pid" "$work/stuck.err" "closing the window with a call in flight"
  fi
fi

# A screen smaller than the window's size: the window opens whole inside it, and a notice along its
# bottom edge shows there ("数据已刷新" on 刷新: the first Tab reaches the first navigation entry, nine
# more the refresh button past the other seven and the Codex home field).
start_xvfb 1024x640
if ! open_window small 500 300; then
  fail "no window on the small screen; stderr: $(cat "$work/small.err")"
else
  eval "$(xdotool getwindowgeometry --shell "$window")"
  if [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le 1024 ] && [ $((Y + HEIGHT)) -le 640 ]; then
    pass "on a 1024x640 screen the window opens inside it (${WIDTH}x${HEIGHT} at $X,$Y)"
  else
    fail "on a 1024x640 screen the window is ${WIDTH}x${HEIGHT} at $X,$Y"
  fi
  settled "$window"
  window_picture hides "$window" 230 245 237 0 10 || fail "the notice's colour shows before any notice"
  xdotool key --delay 60 $(printf 'Tab %.0s' $(seq 10)) Return
  sees_colour "$window" 230 245 237 30 && pass "a notice shows inside the window on the small screen" ||
    fail "no notice seen on the small screen"
fi

finish
