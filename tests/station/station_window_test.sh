#!/usr/bin/env bash
# A whole station session in the window under a real X server (Xvfb, no window manager),
# keys injected by XTest (xdotool), each held 0.2 s as a person's: the day's station check,
# a subject, the tracking test (ended with Esc), the labyrinth, the summary. Then the
# records, results line and report pages must be what the study asked, and each run must
# replay headless as identical. The window's title names the program of each boot
# ("station" for a screen), which is what the keys wait for.
# Usage: station_window_test.sh BUILD_DIR. Exit 77 (skipped) without Xvfb or xdotool.
set -euo pipefail
build="$(cd "$1" && pwd)"
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || {
  echo "needs Xvfb and xdotool (scripts/install-deps installs them)"; exit 77; }
work="$(mktemp -d /tmp/station_window.XXXXXX)"
xpid=""; spid=""
finish() {
  [ -n "$spid" ] && kill "$spid" 2>/dev/null || true
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
# Under the sanitizers, the window's system libraries (X11, D-Bus) keep memory to the end
# that the leak checker would count against the program.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
cp "$build/assets/pics.dat" "$build/assets/lab.pak" "$work/"
cat > "$work/study.toml" <<'TOML'
[study]
name = "Window session"
language = "en"
records = "records"
[subject]
pattern = "[A-Z]{2}[0-9]{3}"
[[test]]
task = "tracker"
level = 1
[[test]]
task = "labyrinth"
level = 1
TOML

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null &
xpid=$!
exec 3>&-
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"

# The process's CPU time in clock ticks: an idle program (waiting for a key) stops adding.
cpu() { awk '{print $14 + $15}' "/proc/$spid/stat" 2>/dev/null || echo 0; }
wait_idle() {
  local before now quiet=0
  before=$(cpu)
  for _ in $(seq 80); do
    sleep 0.25
    now=$(cpu)
    if [ $((now - before)) -le 3 ]; then quiet=$((quiet + 1)); else quiet=0; fi
    before=$now
    [ $quiet -ge 2 ] && return 0
  done
}
# The boot whose title the window shows now is `name`, and it waits for a key.
boot_is() {
  for _ in $(seq 100); do
    [ "$(xdotool getwindowname "$win" 2>/dev/null)" = "$1" ] && { wait_idle; return 0; }
    sleep 0.1
  done
  echo "the window never showed $1" >&2; exit 1
}
hold() {
  for k in "$@"; do xdotool keydown "$k"; sleep 0.2; xdotool keyup "$k"; sleep 0.3; done
}

cd "$work"
"$build/bin/station" --no-sound --station-dir "$work/station" --station-name ci study.toml \
  2> "$work/stderr.txt" &
spid=$!
win=$(timeout 30 xdotool search --sync --name '^station$' | head -n1) || true
[ -n "$win" ] || { echo "no station window"; cat "$work/stderr.txt"; exit 1; }
xdotool windowfocus --sync "$win"
boot_is station
hold Return              # Study: no check yet today, so the check comes first
boot_is pccheck
hold Escape
boot_is station
hold y                   # the check's verdict: all is right
sleep 0.5; wait_idle
hold k v 0 4 2 Return    # Subject: the code
sleep 0.5; wait_idle
hold Return              # Ready: the tracking test starts
boot_is tracker
sleep 1
hold Escape
boot_is station
hold 1                   # Between: go on
sleep 0.5; wait_idle
hold Return              # Ready: the labyrinth
boot_is labyrinth
hold space; sleep 1.5; wait_idle
for k in Up Up Left Right; do hold "$k"; sleep 0.8; wait_idle; done
hold Escape; sleep 1.5; wait_idle   # the walk ends: the recall
hold Escape; sleep 1.5; wait_idle   # the true labyrinth
hold space
boot_is station
hold 1                   # Between: go on
sleep 0.5; wait_idle
hold Return              # End: next subject
sleep 0.5; wait_idle
hold Escape; sleep 0.5; wait_idle   # Subject: back to the study
hold Escape                          # Study: end the station
status=0; wait "$spid" || status=$?
spid=""
[ "$status" = 0 ] || { echo "station ended with $status"; cat "$work/stderr.txt"; exit 1; }

fail() { echo "$*"; cat "$work/stderr.txt"; exit 1; }
ls records/data/sub-KV042_task-tracker_run-*_session.json >/dev/null || fail "no tracker run"
ls records/data/sub-KV042_task-labyrinth_run-*_session.json >/dev/null || fail "no labyrinth run"
grep -q '^ *KV042 ' results.lab || fail "results.lab has no line of KV042"
[ ! -e results.fnr ] || fail "the tracking test ended with Esc, yet results.fnr has a line"
for s in records/data/*_session.json; do
  stem=$(basename "$s" _session.json)
  [ -f "records/report/$stem.html" ] || fail "no report page for $stem"
  grep -q '"name": "ci"' "$s" || fail "$s: no station facts"
  grep -q '"result": "passed: ' "$s" || fail "$s: no station check"
  # The operator's Enter that started the test is none of the test's input.
  ! grep -q ' Enter' "records/data/${stem}_input.txt" || fail "$stem: the Ready screen's Enter reached the test"
  case "$stem" in *tracker*) prog=tracker ;; *) prog=labyrinth ;; esac
  "$build/bin/$prog" --replay "$s" > replay.txt 2>&1 || fail "$stem: $(cat replay.txt)"
  grep -q identical replay.txt || fail "$stem: $(cat replay.txt)"
done
grep -q '"end": "esc"' records/data/sub-KV042_task-tracker_run-*_session.json ||
  fail "the tracker's end is not esc"
grep -q '"end": "completed"' records/data/sub-KV042_task-labyrinth_run-*_session.json ||
  fail "the labyrinth did not complete"

# The window gone at a station screen (another client destroys it) ends the station as a
# closed window does: status 130, nothing run.
"$build/bin/station" --no-sound --station-dir "$work/station" study.toml 2> "$work/stderr.txt" &
spid=$!
win=$(timeout 30 xdotool search --sync --name '^station$' | head -n1) || true
[ -n "$win" ] || fail "no station window the second time"
boot_is station
xdotool windowclose "$win"
status=0; wait "$spid" || status=$?
spid=""
[ "$status" = 130 ] || fail "the station ended with $status, not 130, when its window went"
echo "station window session: records, results line, pages and replays as asked"
