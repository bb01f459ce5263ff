#!/usr/bin/env bash
# Whole-program checks of the kestrova executable.
# Usage: cli_test.sh CASE PATH-TO-KESTROVA PATH-TO-KESTROVA-DEMO [PATH-TO-KESTROVA-DATA]
set -uo pipefail
case_name=$1
kestrova=$2
demo=${3:-}
data_tool=${4:-}
compare_tool=${4:-}
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/p/Report_Game.txt" ] && { echo "--- Report_Game.txt" >&2; cat "$work/p/Report_Game.txt" >&2; }
  exit 1
}

# A valid project (the demo, built afresh) with a System.ini of the given lines and "Exit".
project() {
  "$demo" "$work/p" >/dev/null || fail "kestrova-demo failed"
  printf '%s\r\n' "${@:-Direct3D=1}" "Exit" > "$work/p/System.ini"
}

expect_line() {
  grep -qF -- "$1" "$work/p/Report_Game.txt" || fail "Report_Game.txt lacks \"$1\""
}

# The start of a script run under xvfb-run: it waits for the server to answer and skips (77)
# without one.
x_prelude() {
  cat <<'PRELUDE'
set -u
# The server may still be settling when xvfb-run hands over.
for _ in $(seq 1 100); do
  xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done
# No X server here is a fact of the machine, not a fault of the player: skip.
xdpyinfo >/dev/null 2>&1 || { echo "skipped: the X server on ${DISPLAY:-?} does not answer"; exit 77; }
PRELUDE
}

# Waits (up to 10 s) until a file contains a text.
wait_for() {
  for _ in $(seq 1 200); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "timed out waiting for \"$2\" in $1"
}

case $case_name in
version_and_help)
  out=$("$kestrova" --version) || fail "--version exited $?"
  [[ $out == *814* ]] || fail "--version printed: $out"
  out=$("$kestrova" --help) || fail "--help exited $?"
  [[ $out == Usage:* && $out == *--headless* && $out == *--frames* ]] || fail "--help printed: $out"
  "$kestrova" --bogus 2>/dev/null && fail "an unknown option was accepted"
  "$kestrova" --frames many 2>/dev/null && fail "a bad frame count was accepted"
  "$kestrova" -C "$work/none" --headless 2>/dev/null && fail "a missing project folder was accepted"
  ;;

headless_frames)
  project "Direct3D=1" "WindowMode=1"
  start=$(date +%s%N)
  "$kestrova" --headless --frames 120 -C "$work/p" || fail "exit status $?"
  elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
  expect_line "App : ver 814"
  expect_line "OS : "
  expect_line "CPU : "
  expect_line "Mem Total : "
  expect_line "HD Free : "
  expect_line "Mode : Window"
  expect_line "Bpp : 32"
  expect_line "Exit : 120 frames"
  # 120 frames at 60 per second take about two seconds without --fast.
  [ "$elapsed_ms" -ge 1700 ] || fail "120 paced frames took only ${elapsed_ms} ms"
  [ -f "$work/p/user_data/Window.dat" ] || fail "Window.dat was not written"
  for d in user_data/story user_data/challenge user_data/free user_data/rpl4 data/stg4/old_ver bmp/hbt wave bgm; do
    [ -d "$work/p/$d" ] || fail "folder $d was not made"
  done
  # A second run empties the log first.
  "$kestrova" --headless --fast --frames 5 -C "$work/p" || fail "second run: exit status $?"
  [ "$(grep -c '^App : ver 814$' "$work/p/Report_Game.txt")" = 1 ] || fail "the log was not emptied"
  expect_line "Exit : 5 frames"
  ;;

missing_data)
  mkdir -p "$work/p"
  "$kestrova" --headless --frames 10 -C "$work/p" 2>"$work/stderr" && fail "exit status 0"
  expect_line "「data」フォルダの作成に失敗…"
  grep -qF "「default」フォルダに問題がある可能性があります。" "$work/stderr" || fail "no message on stderr"
  [ -d "$work/p/data" ] && fail "a data folder appeared"
  true
  ;;

default_data)
  project "Direct3D=1"
  mv "$work/p/data" "$work/p/default"
  # Nobody to ask: the safe answer is no.
  "$kestrova" --headless --frames 3 -C "$work/p" 2>/dev/null && fail "started without data"
  expect_line "データが存在しません！デフォルトデータを作成しますか？"
  "$kestrova" --headless --fast --yes --frames 3 -C "$work/p" 2>/dev/null || fail "--yes: exit status $?"
  cmp -s "$work/p/default/database/Anime.dat" "$work/p/data/database/Anime.dat" || fail "default was not copied"
  ;;

single_instance)
  project "Direct3D=1" "WindowMode=1"
  "$kestrova" --headless -C "$work/p" 2>/dev/null &
  first=$!
  pids+=("$first")
  wait_for "$work/p/Report_Game.txt" "Mode : Window"
  # Declined: the first copy keeps running.
  "$kestrova" --headless --frames 3 --no -C "$work/p" 2>"$work/stderr"
  status=$?
  [ "$status" = 2 ] || fail "a declined second copy exited $status"
  grep -qF "既に起動しています。" "$work/stderr" || fail "no double-start question"
  kill -0 "$first" 2>/dev/null || fail "the first copy ended"
  # Accepted: the first copy is ended in order and this one runs.
  "$kestrova" --headless --fast --frames 30 --yes -C "$work/p" 2>/dev/null || fail "the restarted copy exited $?"
  wait "$first"
  first_status=$?
  [ "$first_status" = 0 ] || fail "the first copy exited $first_status"
  expect_line "Exit : 30 frames"
  ;;

terminate)
  project "Direct3D=1" "WindowMode=1"
  "$kestrova" --headless -C "$work/p" &
  pid=$!
  pids+=("$pid")
  wait_for "$work/p/Report_Game.txt" "Mode : Window"
  sleep 0.3
  kill -TERM "$pid"
  wait "$pid" || fail "SIGTERM: exit status $?"
  expect_line "Exit : "
  [ -f "$work/p/user_data/Window.dat" ] || fail "Window.dat was not written on SIGTERM"
  ;;

bad_ini)
  # A 5,000-character line, a value that runs into the end of the file, no "Exit": defaults.
  project
  { head -c 5000 /dev/zero | tr '\0' 'k'; printf '=1\r\nWindowMode=1\r\nShowFps=0'; } > "$work/p/System.ini"
  "$kestrova" --headless --fast --frames 3 -C "$work/p" 2>/dev/null || fail "exit status $?"
  expect_line "System.ini の読み込みに失敗しました！"
  expect_line "Mode : Fullscreen"
  # No System.ini at all: the same message, and the game still starts.
  rm "$work/p/System.ini"
  "$kestrova" --headless --fast --frames 3 -C "$work/p" 2>/dev/null || fail "no System.ini: exit status $?"
  expect_line "System.ini の読み込みに失敗しました！"
  ;;

broken_title)
  # A title picture cut short: its error box, then an orderly close that reports failure.
  project "Direct3D=1" "WindowMode=1"
  head -c 200 "$work/p/bmp/Title.bmp" > "$work/p/cut.bmp" && mv "$work/p/cut.bmp" "$work/p/bmp/Title.bmp"
  "$kestrova" --headless --fast --frames 30 -C "$work/p" 2>"$work/stderr"
  status=$?
  [ "$status" = 1 ] || fail "a truncated title picture exited $status"
  expect_line "Title.bmp の読み込みに失敗！"
  grep -qF "Title.bmp の読み込みに失敗！" "$work/stderr" || fail "no error box on stderr"
  ;;

window)
  command -v xvfb-run >/dev/null && command -v xdotool >/dev/null && command -v xwininfo >/dev/null || exit 77
  project "Direct3D=1" "WindowMode=1"
  { x_prelude; cat <<'DRIVE'; } > "$work/drive.sh"
kestrova=$1 dir=$2
# The X11 and D-Bus libraries SDL loads keep allocations past exit, which LeakSanitizer can
# only report as unsymbolised frames once they are unloaded; our own leaks are checked by the
# headless runs. The driver is named so that a failure to reach the server is not hidden by a
# silent fall-back to an off-screen driver.
SDL_VIDEODRIVER=x11 ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  "$kestrova" -C "$dir" >"$dir/stdout.txt" 2>"$dir/stderr.txt" &
pid=$!
wid=""
# A sanitised build under a loaded machine can take a while to open its window.
for _ in $(seq 1 300); do
  wid=$(xdotool search --onlyvisible --class kestrova 2>/dev/null | head -1)
  [ -n "$wid" ] && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
if [ -z "$wid" ]; then
  echo "no window"
  kill $pid 2>/dev/null
  echo "--- kestrova stderr"; cat "$dir/stderr.txt"
  exit 1
fi
xwininfo -id "$wid" | grep -E "Width|Height" > "$dir/geometry.txt"
sleep 0.5
xdotool windowfocus --sync "$wid" 2>/dev/null
xdotool key --window "$wid" Escape
xdotool key Escape
for _ in $(seq 1 100); do
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
if kill -0 $pid 2>/dev/null; then echo "Escape did not close the window"; kill $pid; exit 1; fi
wait $pid
DRIVE
  xvfb-run -a -e "$work/xvfb.log" -s "-screen 0 1024x768x24" bash "$work/drive.sh" "$kestrova" "$work/p"
  status=$?
  [ $status -eq 77 ] && exit 77
  [ $status -eq 0 ] || { cat "$work/xvfb.log" >&2; fail "window run failed"; }
  grep -q "Width: 640" "$work/p/geometry.txt" || fail "window width: $(cat "$work/p/geometry.txt")"
  grep -q "Height: 480" "$work/p/geometry.txt" || fail "window height: $(cat "$work/p/geometry.txt")"
  [ -f "$work/p/user_data/Window.dat" ] || fail "Window.dat was not written"
  [ "$(stat -c %s "$work/p/user_data/Window.dat")" = 32 ] || fail "Window.dat has the wrong size"
  ;;

window_stage)
  # The demo's first stage in a real window: the X server's copy of the window, once the stage
  # is paused, shows the same pixels as the frame a headless run of the same input writes.
  command -v xvfb-run >/dev/null && command -v xdotool >/dev/null && command -v xwd >/dev/null || exit 77
  # Without the frame rate, which differs between the two runs.
  project "Direct3D=1" "WindowMode=1" "ShowFps=0"
  # Fade-in and captions, a few steps right, then the pause menu.
  { for _ in $(seq 1 150); do echo "0 0"; done
    for _ in $(seq 1 20); do echo "2 0"; done
    for _ in $(seq 1 10); do echo "0 0"; done
    echo "0 0 space"
    for _ in $(seq 1 30); do echo "0 0"; done; } > "$work/p/input.txt"
  frames=$(wc -l < "$work/p/input.txt")
  "$kestrova" --headless --fast --seed 1 --frames "$frames" --input input.txt --screenshot headless.png \
    -C "$work/p" data/stg4/stage1.stg4 >/dev/null 2>&1 || fail "the headless run failed"
  [ -f "$work/p/headless.png" ] || fail "no headless screenshot"
  { x_prelude; cat <<'DRIVE'; } > "$work/drive.sh"
kestrova=$1 dir=$2 frames=$3
SDL_VIDEODRIVER=x11 ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  "$kestrova" --seed 1 --input input.txt --dump-state dump.jsonl -C "$dir" data/stg4/stage1.stg4 \
  >"$dir/stdout.txt" 2>"$dir/stderr.txt" &
pid=$!
# Until the input has run out: the stage then stays paused and the window still.
last="\"frame\":$((frames + 20)),"
for _ in $(seq 1 1200); do
  grep -qF "$last" "$dir/dump.jsonl" 2>/dev/null && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
grep -qF "$last" "$dir/dump.jsonl" 2>/dev/null || { echo "the windowed run did not reach frame $((frames + 20))"; kill $pid; exit 1; }
wid=$(xdotool search --onlyvisible --class kestrova 2>/dev/null | head -1)
[ -n "$wid" ] || { echo "no window"; kill $pid; exit 1; }
xwd -silent -id "$wid" > "$dir/window.xwd" || { echo "xwd failed"; kill $pid; exit 1; }
kill $pid 2>/dev/null
wait $pid 2>/dev/null
exit 0
DRIVE
  xvfb-run -a -e "$work/xvfb.log" -s "-screen 0 1024x768x24" bash "$work/drive.sh" "$kestrova" "$work/p" "$frames"
  status=$?
  [ $status -eq 77 ] && exit 77
  [ $status -eq 0 ] || { cat "$work/xvfb.log" >&2; cat "$work/p/stderr.txt" >&2; fail "window run failed"; }
  grep -q '"phase":"pause"' "$work/p/dump.jsonl" || fail "the windowed stage never paused"
  "$compare_tool" "$work/p/window.xwd" "$work/p/headless.png" "$work/window.png" ||
    fail "the window differs from the frame"
  ;;

demo_playthrough)
  # The demo's playthrough scripts still win: the story clears the meadow and comes back to
  # the map with it marked, the challenge clears both stages of its world.
  "$demo" "$work/p" >/dev/null || fail "kestrova-demo failed"
  scripts=$(cd "$(dirname "$0")/../../demo/playthrough" && pwd)
  play() {
    local frames
    frames=$(grep -cv '^#' "$scripts/$1.txt")
    "$kestrova" --headless --fast --seed 1 --frames "$frames" --input "$scripts/$1.txt" \
      --dump-state "$work/$1.jsonl" -C "$work/p" >/dev/null 2>&1 || fail "the $1 playthrough did not run"
  }
  # How many times the stage reached its clear: runs of "stage_end" lines.
  clears() { grep -o '"phase":"[a-z_]*"' "$1" | uniq | grep -c '"stage_end"'; }
  play story
  [ "$(clears "$work/story.jsonl")" = 1 ] || fail "the story's stage was not cleared"
  tail -1 "$work/story.jsonl" | grep -q '"scene":"worldmap".*"clears":\[1\]' ||
    fail "the story did not come back to the map with the meadow cleared: $(tail -1 "$work/story.jsonl")"
  play challenge
  [ "$(clears "$work/challenge.jsonl")" = 2 ] || fail "the challenge world's two stages were not cleared"
  tail -1 "$work/challenge.jsonl" | grep -q '"scene":"challenge".*"cleared":\[1\]' ||
    fail "the challenge did not come back to the list with world 1 cleared: $(tail -1 "$work/challenge.jsonl")"
  ;;

demo_files_check)
  # Every data file passes check in its project, and dump then pack gives it back byte for byte.
  "$demo" "$work/p" >/dev/null || fail "kestrova-demo failed"
  checked=0
  while IFS= read -r -d '' f; do
    "$data_tool" check "$f" >"$work/check.txt" 2>&1 || { cat "$work/check.txt" >&2; fail "check failed: $f"; }
    "$data_tool" dump "$f" >"$work/dump.json" 2>"$work/dump.err" || { cat "$work/dump.err" >&2; fail "dump failed: $f"; }
    [ ! -s "$work/dump.err" ] || { cat "$work/dump.err" >&2; fail "dump warned: $f"; }
    "$data_tool" pack "$work/dump.json" "$work/packed" || fail "pack failed: $f"
    cmp "$f" "$work/packed" || fail "dump then pack changed $f"
    checked=$((checked + 1))
  done < <(find "$work/p/data" -type f -print0)
  [ "$checked" -ge 11 ] || fail "only $checked data files were checked"
  "$data_tool" check "$work/p" >"$work/check.txt" 2>&1 || { cat "$work/check.txt" >&2; fail "project check failed"; }
  ;;

*)
  fail "unknown case $case_name"
  ;;
esac
echo "ok: $case_name"
