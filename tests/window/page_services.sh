#!/usr/bin/env bash
# The page in the real window under Xvfb, driven from the keyboard: one pass through every view, a
# provider saved and one deleted after the confirmation dialog, an export saved to the download
# folder and one that fails (the folder is a file) shown as a red toast, a core error shown as a red toast, and a switch that rewrites config.toml. Results are read
# back from the core's own files and from the screen.
#   page_services.sh PATH_TO_HARBORLITE PATH_TO_HARBORLITE_INVOKE
set -uo pipefail
app=$1
invoke=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/harness.sh"

mkdir -p "$work"/{downloads,shots}
echo "XDG_DOWNLOAD_DIR=\"$work/downloads\"" >"$XDG_CONFIG_HOME/user-dirs.dirs"

start_xvfb

providers() { "$invoke" list_saved_providers '{}' 2>/dev/null | grep -o '"providerName": "[^"]*"' | sed 's/.*: "//; s/"$//' | sort | tr '\n' ' '; }
providers_are() { [ "$(providers)" = "$1" ]; }
has_export() { ls "$work/downloads"/*.json >/dev/null 2>&1; }

# start_window: the program, its window focused with the pointer over it, its frame drawn.
start_window() {
  "$app" >>"$work/app.out" 2>>"$work/app.err" &
  app_pid=$!
  pids+=("$app_pid")
  window=""
  wait_for 120 eval 'window=$(harborlite_window "$app_pid"); [ -n "$window" ]' ||
    { fail "no window; stderr: $(cat "$work/app.err")"; exit 1; }
  # The active navigation entry's pale blue: the first refresh has answered.
  window_picture shows "$window" 234 242 254 0.0003 60 || fail "the frame never appeared"
  xdotool mousemove --window "$window" 1200 800
  xdotool windowfocus --sync "$window" 2>/dev/null
  # The first Tab draws the focus on the first navigation entry: the page has the keyboard.
  redraw Tab
}
stop_window() {
  /usr/bin/python3 "$here/close_window.py" "$window"
  wait_for 60 ended "$app_pid" || { fail "the program still runs after its window was closed"; kill "$app_pid"; }
  wait "$app_pid" 2>/dev/null
}
keys() { xdotool key --delay 60 "$@"; }
# redraw KEYS...: presses the keys and waits until the window shows a new picture, such as another view
# after the Return on a navigation entry.
redraw() { keys_and_redraw "$window" "$@" || fail "the window did not change after $*"; }
has_dialog() { [ -n "$(xdotool search --onlyvisible --pid "$app_pid" --name '^Harborlite$' 2>/dev/null | grep -vx "$window")" ]; }
tabs() { local keys=(); for _ in $(seq "$1"); do keys+=(Tab); done; keys "${keys[@]}"; }
# red_toast_after_return: Return on the focused button, whose action fails, shows a red toast. A short toast
# shows for 3.5 s only, which a starved machine's pictures can miss: the button keeps the focus and fails
# the same way when pressed again, so it gets three tries.
red_toast_after_return() {
  local attempt
  for attempt in 1 2 3; do
    keys Return
    sees_colour "$window" 253 236 238 30 && return 0
  done
  return 1
}

"$invoke" save_provider '{"provider": {"providerName": "Beta", "baseUrl": "https://beta.test/v1"}}' >/dev/null ||
  fail "could not save the first provider"

# --- first run ---------------------------------------------------------------------------------
start_window

# shot FILE: the checksum of the window's picture once it has held still (settled), so a loaded
# machine's slow redraw is waited out rather than caught half-way.
shot() { window_picture settled "$window" 60 >"$1"; }

# Every view once, from the sidebar (the focus is on its first entry); each draws something different.
keys Return
shot "$work/shots/1"
for view in 2 3 4 5 6 7 8; do
  keys_and_redraw "$window" Tab Return || fail "view $view: the window did not change"
  shot "$work/shots/$view"
done
distinct=$(cat "$work"/shots/* | sort -u | wc -l)
[ "$distinct" -eq 8 ] && pass "eight views, eight different pictures" || fail "only $distinct different pictures of eight views"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended during the pass: $(cat "$work/app.err")"

# Back to "供应商" (six entries up), then to the form's name field: the six entries below it, the
# Codex home field, its refresh button, the runtime strip's four fields and three buttons, "新建", "ID".
redraw shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab Return
settled "$window"
strip_shown "$window" || fail "the providers view never showed its runtime strip"
tabs 18
xdotool type --delay 40 "Acme"
keys Tab
xdotool type --delay 40 "https://acme.test/v1"
keys Return
wait_for 60 providers_are 'Acme Beta ' &&
  pass "a provider saved from the page reached the core" || fail "saved providers: $(providers)"

# From the Base URL field: model, effort, key, protocol, the check box, the two form buttons,
# "导入", "导出".
tabs 9
keys Return
wait_for 60 has_export &&
  pass "the export landed in the download folder: $(ls "$work/downloads")" || fail "no export in the download folder"
exported=$(ls "$work/downloads"/*.json 2>/dev/null | head -n1)
[ -n "$exported" ] && grep -q '"providerName": "Acme"' "$exported" && pass "the export holds the providers" ||
  fail "the export does not hold the providers"

# The download folder is a file now: the export fails and says so in red, and nothing is written.
rm -rf "$work/downloads"
: >"$work/downloads"
window_picture hides "$window" 253 236 238 0.0003 60
red_toast_after_return && pass "a failed export shows as a red toast" ||
  fail "no red toast after an export into a download folder that is a file"
[ -f "$work/downloads" ] && [ ! -s "$work/downloads" ] && pass "the failed export wrote nothing" ||
  fail "the failed export changed the download folder's place"
rm -f "$work/downloads"
mkdir "$work/downloads"

# "Quayline", then Acme's four buttons, then Beta's "编辑", "切换", "切换并启动", "删除".
settled "$window"
tabs 9
keys Return
if wait_for 60 has_dialog; then
  xdotool windowfocus --sync "$(xdotool search --onlyvisible --pid "$app_pid" --name '^Harborlite$' | grep -vx "$window" | head -n1)" 2>/dev/null
  keys Return
else
  fail "no confirmation before deleting"
fi
wait_for 60 providers_are 'Acme ' &&
  pass "deleting after a yes in the confirmation" || fail "providers after the delete: $(providers)"
stop_window

# --- second run: a core error, then a switch ----------------------------------------------------
expected=$("$invoke" launch_codex '{}' 2>&1 >/dev/null)
start_window
keys Tab
redraw Return
settled "$window"
strip_shown "$window" || fail "the providers view never showed its runtime strip"
# From "供应商" to "启动": six entries, the field, refresh, four runtime fields, "保存", "启动".
tabs 14
red_toast_after_return && pass "a core error shows as a red toast (the core says: $expected)" ||
  fail "no red toast after a failed launch"

# From "启动": "关闭", "新建", eight form controls, two form buttons, three list buttons, Acme's "编辑", "切换".
settled "$window"
tabs 17
keys Return
wait_for 60 grep -q '^base_url = "https://acme.test/v1"' "$CODEX_HOME/config.toml" && pass "the switch rewrote config.toml" ||
  fail "config.toml after the switch: $(cat "$CODEX_HOME/config.toml" 2>/dev/null)"
stop_window

finish
