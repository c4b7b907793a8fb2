#!/usr/bin/env bash
# The page's confirmation in the real window under Xvfb is the program's own dialog: a separate window
# titled "Harborlite" over the main one (not the web view's in-page box titled with the page's origin),
# where Escape refuses and Return accepts.
#   dialogs.sh PATH_TO_HARBORLITE PATH_TO_HARBORLITE_INVOKE
set -uo pipefail
app=$1
invoke=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/harness.sh"
start_xvfb

names() { "$invoke" list_saved_providers '{}' 2>/dev/null | grep -o '"providerName": "[^"]*"' | sed 's/.*: "//; s/"$//' | tr '\n' ' '; }
harborlite_windows() { xdotool search --onlyvisible --pid "$app_pid" --name '^Harborlite$' 2>/dev/null; }
dialog_window() { harborlite_windows | grep -vx "$window" | head -n1; }
has_dialog() { [ -n "$(dialog_window)" ]; }
no_dialog() { ! has_dialog; }
names_are() { [ "$(names)" = "$1" ]; }

"$invoke" save_provider '{"provider": {"providerName": "Acme", "baseUrl": "https://acme.test/v1"}}' >/dev/null ||
  fail "could not save the provider"

"$app" >>"$work/app.out" 2>>"$work/app.err" &
app_pid=$!
pids+=("$app_pid")
window=""
wait_for 120 eval 'window=$(harborlite_windows | head -n1); [ -n "$window" ]'
[ -n "$window" ] || { fail "no window; stderr: $(cat "$work/app.err")"; finish; exit 1; }
# The page has drawn its frame once the active navigation entry's pale blue shows.
window_picture shows "$window" 234 242 254 0.0003 60 || fail "the frame never appeared"
xdotool mousemove --window "$window" 1200 800
xdotool windowfocus --sync "$window" 2>/dev/null

# "供应商", then to Acme's "删除": the six entries below it, the Codex home field, its refresh button,
# the runtime strip's four fields and three buttons, "新建", eight form controls, two form buttons,
# "导入", "导出", "Quayline", and Acme's "编辑", "切换", "切换并启动", "删除".
ask_delete() {
  xdotool key --delay 60 Return
  wait_for 60 has_dialog
}
# The first Tab draws the focus on the first navigation entry (the page has the keyboard); Tab and
# Return then open "供应商".
keys_and_redraw "$window" Tab && keys_and_redraw "$window" Tab Return || fail "the providers view did not open"
# The list's rows arrive after the view draws: Tabs counted before them land elsewhere.
settled "$window" || fail "the providers view never settled"
strip_shown "$window" || fail "the providers view never showed its runtime strip"
for _ in $(seq 33); do xdotool key --delay 40 Tab; done

if ask_delete; then
  dialog=$(dialog_window)
  pass "the confirmation is a window of its own titled Harborlite"
  xprop -id "$dialog" _NET_WM_WINDOW_TYPE | grep -q _NET_WM_WINDOW_TYPE_DIALOG &&
    pass "it is a dialog" || fail "window type: $(xprop -id "$dialog" _NET_WM_WINDOW_TYPE)"
  xprop -id "$dialog" WM_TRANSIENT_FOR | grep -qi "window id" &&
    pass "it belongs to the main window" || fail "not transient: $(xprop -id "$dialog" WM_TRANSIENT_FOR)"
  xdotool windowfocus --sync "$dialog" 2>/dev/null
  xdotool key Escape
  wait_for 60 no_dialog && names_are 'Acme ' && pass "Escape refuses: nothing deleted" ||
    fail "after Escape: dialog $(dialog_window), providers $(names)"
else
  fail "no dialog window titled Harborlite appeared"
fi

xdotool windowfocus --sync "$window" 2>/dev/null
if ask_delete; then
  xdotool windowfocus --sync "$(dialog_window)" 2>/dev/null
  xdotool key Return
  wait_for 60 names_are '' && pass "Return accepts: the provider is deleted" || fail "after Return: providers $(names)"
else
  fail "the second confirmation did not appear"
fi

/usr/bin/python3 "$here/close_window.py" "$window"
finish
