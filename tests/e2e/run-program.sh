#!/usr/bin/env bash
# Runs the real program in a real window, driven like a person: a private Xvfb display with a
# window manager, a generated track on the command line, PROCESS with its confirmation, SAVE
# through the save screen and the file dialog, the written file checked, realtime mode and back,
# the options screen opened and closed, and the window closed. Everything started here is
# stopped on exit. Usage: run-program.sh BIN_DIR   (the folder holding tamberlo and tamberlo-render)
set -euo pipefail

bin="$(cd "${1:?usage: run-program.sh BIN_DIR}" && pwd)"
out="$(dirname "$bin")/e2e"
mkdir -p "$out"

for tool in Xvfb openbox xdotool import sox soxi xprop xev; do
  command -v "$tool" >/dev/null || { echo "E2E FAILURE: $tool is not installed (scripts/install-deps installs it)"; exit 1; }
done
for program in tamberlo tamberlo-render; do
  [ -x "$bin/$program" ] || { echo "E2E FAILURE: $bin/$program is not built"; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/tamberlo-e2e.XXXXXX")"
xvfb_pid="" wm_pid="" app_pid="" xev_pid=""

stop() {
  local pid="$1"
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
cleanup() {
  stop "$app_pid"; stop "$xev_pid"; stop "$wm_pid"; stop "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT

log() { echo "[e2e $(date +%T)] $*"; }
fail() {
  echo "E2E FAILURE: $*"
  import -window root "$out/failure.png" 2>/dev/null && echo "screen at the failure: $out/failure.png"
  [ -f "$work/program.log" ] && { echo "--- program output (last lines)"; tail -n 30 "$work/program.log"; }
  exit 1
}
# wait_until SECONDS COMMAND...: runs COMMAND every 0.2 s until it succeeds.
# Deadlines stretch with the program's slowdown in a sanitizer build (scripts/test says which).
case "${TAMBERLO_SANITIZED:-}" in
  thread) slowdown=8 ;;
  address) slowdown=3 ;;
  *) slowdown=1 ;;
esac
wait_until() {
  local deadline=$((SECONDS + $1 * slowdown)); shift
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# Without a display: --version and --help answer, a start says so on one line and ends with 1.
no_display() { env -u DISPLAY -u WAYLAND_DISPLAY "$bin/tamberlo" "$@"; }
version=$(no_display --version 2>"$work/nodisplay.err") || fail "--version without a display ended with status $?"
grep -q '^Tamberlo II [0-9]' <<<"$version" || fail "--version printed '$version'"
no_display --help 2>/dev/null | grep -q '^Usage: tamberlo' || fail "--help without a display printed no usage"
status=0
no_display "$work/none.wav" >"$work/nodisplay.out" 2>"$work/nodisplay.err" || status=$?
[ "$status" = 1 ] || fail "a start without a display ended with status $status, not 1"
[ ! -s "$work/nodisplay.out" ] || fail "a start without a display wrote to standard output: $(head -c 200 "$work/nodisplay.out")"
[ "$(wc -l <"$work/nodisplay.err")" = 1 ] || fail "a start without a display wrote $(wc -l <"$work/nodisplay.err") lines, not one"
log "without a display: --version, --help, and one line for a start ($(cat "$work/nodisplay.err"))"

# A free display number: the first where a new server comes up.
for n in $(seq 110 210); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  Xvfb ":$n" -noreset -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$n"
  if wait_until 10 xdotool getdisplaygeometry && kill -0 "$xvfb_pid" 2>/dev/null; then break; fi
  stop "$xvfb_pid"; xvfb_pid=""
done
[ -n "$xvfb_pid" ] || fail "no X server could be started"
log "display $DISPLAY"

openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
wait_until 20 wm_running || fail "the window manager did not start"

# A private home: the program's preset file goes there, not to the user's.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME"
seconds=60 rate=44100
# Fixed seed (-R): noise on the left, a bass tone on the right, both pulsing like a beat.
sox -R -n -r "$rate" -c 2 -b 16 "$work/song.wav" synth "$seconds" pinknoise sine 110 tremolo 2 90 gain -6
samples=$(soxi -s "$work/song.wav")

# With a display too, --version prints and opens no window.
version=$(timeout 20 "$bin/tamberlo" --version) || fail "--version with a display ended with status $?"
grep -q '^Tamberlo II [0-9]' <<<"$version" || fail "--version with a display printed '$version'"
! xdotool search --name "Tamberlo II" >/dev/null 2>&1 || fail "--version opened a window"

# Every window the start maps, from the X server's side.
xev -root -event substructure >"$work/xev.log" 2>&1 &
xev_pid=$!
sleep 0.3

"$bin/tamberlo" --verbose "$work/song.wav" >"$work/program.log" 2>&1 &
app_pid=$!

# The title names the file once it has loaded.
wait_until 30 xdotool search --name "Tamberlo II - song.wav" || fail "no window titled after the loaded file"
wid=$(xdotool search --name "Tamberlo II - song.wav" | head -n 1)
eval "$(xdotool getwindowgeometry --shell "$wid")"
log "window $wid, content ${WIDTH}x$HEIGHT"
[ "$WIDTH" = 1040 ] && [ "$HEIGHT" = 540 ] || fail "window content is ${WIDTH}x$HEIGHT, not 1040x540"

# The start shows one window, once, at its final size: no empty window before it.
sleep 1
stop "$xev_pid"; xev_pid=""
maps=$(grep -c '^MapNotify' "$work/xev.log" || true)
[ "$maps" = 1 ] || fail "the start mapped $maps windows, not one"
! grep -q 'width 128, height 128' "$work/xev.log" || fail "a 128 x 128 window appeared at the start"
log "one window mapped at the start"

# Fixed size for the window manager: no resizing, nothing to maximise, and a maximise asked for
# anyway (a double click on the title bar) changes nothing.
fixed_size() {
  local hints
  hints=$(xprop -id "$wid" WM_NORMAL_HINTS)
  grep -q "minimum size: 1040 by 540" <<<"$hints" && grep -q "maximum size: 1040 by 540" <<<"$hints"
}
wait_until 5 fixed_size || fail "size hints are not 1040 x 540 both ways: $(xprop -id "$wid" WM_NORMAL_HINTS | tr '\n' ' ')"
! xprop -id "$wid" _NET_WM_ALLOWED_ACTIONS | grep -q MAXIMIZE || fail "the window manager still offers to maximise"
eval "$(xdotool getwindowgeometry --shell "$wid")"
xdotool mousemove "$((X + 300))" "$((Y - 8))" click --repeat 2 --delay 80 1
sleep 0.5
xdotool windowsize "$wid" 1200 700 2>/dev/null || true
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$wid")"
[ "$WIDTH" = 1040 ] && [ "$HEIGHT" = 540 ] || fail "after maximise and resize attempts the window is ${WIDTH}x$HEIGHT"
fixed_size || fail "the size hints were lost after a move"
log "fixed size: not resized, not maximised"

# Colour of one pixel of the window content, as #RRGGBB. Coordinates are the window's own:
# window managers frame the window, and the frame's offset is not the program's business.
pixel() {
  import -window "$wid" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null \
    | grep -o '#[0-9A-Fa-f]\{6\}' | head -n 1 | tr 'a-f' 'A-F'
}
is_colour() { [ "$(pixel "$1" "$2")" = "$3" ]; }
not_colour() { [ "$(pixel "$1" "$2")" != "$3" ]; }
region_sum() { import -window "$wid" -crop "$3x$4+$1+$2" -depth 8 rgb:- 2>/dev/null | md5sum | cut -c1-32; }
# No --sync: xdotool then waits for a move that never comes when the pointer is already there.
click() { xdotool mousemove --window "$wid" "$1" "$2" sleep 0.1 click 1; sleep 0.3; }
# The pointer rests on the empty left margin, away from anything that lights up under it.
rest() { xdotool mousemove --window "$wid" 4 330; sleep 0.1; }
# answer NAME KEY: gives KEY to the window named NAME until that window has gone. A slow build
# (a sanitizer's) maps a box a while before the box takes keys, and a key sent too soon is lost.
answer() {
  local name="$1" key="$2" tries w
  for tries in 1 2 3 4 5; do
    w=$(xdotool search --name "$name" 2>/dev/null | head -n 1) || return 0
    [ -n "$w" ] || return 0
    xdotool windowactivate --sync "$w" 2>/dev/null || true
    xdotool key --clearmodifiers "$key"
    wait_until 2 bash -c "! xdotool search --name '$name'" && return 0
  done
  return 1
}
focus_main() { xdotool windowactivate --sync "$wid" 2>/dev/null || true; click 4 330; }
# The named box is marked transient for the main window, so the window manager keeps it above.
main_hex=$(printf '0x%x' "$wid")
above_main() {
  local w
  w=$(xdotool search --name "$1" 2>/dev/null | head -n 1)
  [ -n "$w" ] && xprop -id "$w" WM_TRANSIENT_FOR | grep -q "window id # $main_hex\$"
}
screenshot() { import -window "$wid" "$1"; }

process_enabled="#91BF16" save_enabled="#BA60C0"

# The source waveform is drawn when PROCESS lights up.
wait_until 30 is_colour 842 18 "$process_enabled" || fail "PROCESS never became usable (source waveform not shown)"
log "source waveform shown"

# The keys work without a click into the window first.
xdotool windowactivate --sync "$wid" 2>/dev/null || true
xdotool key --clearmodifiers p
wait_until 10 xdotool search --name "Process entire track!" || fail "no confirmation box after P"
wait_until 5 above_main "Process entire track!" || fail "the confirmation box is not kept above the main window"
answer "Process entire track!" Return || fail "the confirmation box did not take Return"
rest
wait_until 90 is_colour 777 18 "$save_enabled" || fail "SAVE never became usable (processed waveform not shown)"
is_colour 842 18 "$process_enabled" || fail "PROCESS is not usable again after processing"
log "processed waveform shown"
sleep 0.5
screenshot "$out/main-processed.png"
processed_view=$(region_sum 12 190 866 120)

# Save: S opens the save screen, its SAVE asks for the file, Return takes the proposed name.
panel="#454954"
focus_main
xdotool key --clearmodifiers s
wait_until 10 not_colour 350 490 "$panel" || fail "S did not open the save screen"
click 350 345
wait_until 15 xdotool search --name "Save as" || fail "no file dialog after SAVE"
wait_until 5 above_main "Save as" || fail "the file dialog is not kept above the main window"
log "file dialog open, above the main window"
answer "Save as" Return || fail "the file dialog did not take Return"
written="$work/song.tamberlo.wav"
wait_until 20 test -s "$written" || fail "the proposed file $written was not written"
wait_until 10 bash -c "! xdotool search --name 'Save as'" || fail "the file dialog did not close"
# The write runs beside the window; its end is said in a message at the top of the waveforms,
# below the header (shown for about a second, so looked for first) and on standard output.
wait_until 20 is_colour 445 76 "#666666" || fail "no \"Saved\" message over the waveforms after saving"
wait_until 20 grep -q "^Saved $written\$" "$work/program.log" || fail "the program did not report the save"
screenshot "$out/main-saved.png"
sleep 0.5
log "saved $(basename "$written"), message shown"
settings="$XDG_CONFIG_HOME/Veltrax/Tamberlo/settings.xml"
wait_until 5 grep -q "lastSaveFolder.*$work" "$settings" || fail "the save folder was not kept in $settings"

# The written file: the source's rate and length, 16 bits, its peak at the preset's ceiling.
[ "$(soxi -r "$written")" = "$rate" ] || fail "rate $(soxi -r "$written"), expected $rate"
[ "$(soxi -c "$written")" = 2 ] || fail "channels $(soxi -c "$written"), expected 2"
[ "$(soxi -b "$written")" = 16 ] || fail "bits $(soxi -b "$written"), expected 16"
[ "$(soxi -s "$written")" = "$samples" ] || fail "length $(soxi -s "$written"), expected $samples"
first_preset=$("$bin/tamberlo-render" --list-presets --json | sed 's/}}, {/}}\n{/g' | head -n 1)
ceiling=$(echo "$first_preset" | grep -o '"ceiling": [-0-9.]*' | awk '{print $2}')
true_peak=$(echo "$first_preset" | grep -o '"truePeak": [0-9.]*' | awk '{print $2}')
analysis=$("$bin/tamberlo-render" --analyze --json "$written")
sample_peak=$(echo "$analysis" | grep -o '"samplePeakDb": [-0-9.]*' | awk '{print $2}')
sox_peak=$(sox "$written" -n stat 2>&1 | awk '/Maximum amplitude/ { hi = $3 } /Minimum amplitude/ { lo = -$3 } END { print (hi > lo ? hi : lo) }')
log "ceiling $ceiling dB (true peak $true_peak): sample peak $sample_peak dB, sox maximum $sox_peak"
if awk -v t="$true_peak" 'BEGIN { exit !(t > 0.5) }'; then
  # True-peak detection: the sample peak lies at or a little below the ceiling.
  awk -v p="$sample_peak" -v c="$ceiling" 'BEGIN { exit !(p <= c + 0.02 && p >= c - 1.0) }' \
    || fail "sample peak $sample_peak dB is not at or just below the ceiling $ceiling dB"
else
  awk -v p="$sample_peak" -v c="$ceiling" 'BEGIN { d = p - c; exit !(d < 0.02 && d > -0.02) }' \
    || fail "sample peak $sample_peak dB is not at the ceiling $ceiling dB"
  awk -v m="$sox_peak" -v c="$ceiling" 'BEGIN { d = m - 10 ^ (c / 20); exit !(d < 0.002 && d > -0.002) }' \
    || fail "sox reads a maximum of $sox_peak, not the ceiling's $ceiling dB"
fi

# Realtime mode and back: the switch moves its thumb, the lower strip changes and comes back.
thumb_on_x=690 thumb_y=28 header="#222328"
is_colour 4 330 "#2E3138" || fail "the save screen did not close after saving"
click $((667 + 16)) $((19 + 9))
rest
wait_until 5 is_colour "$thumb_on_x" "$thumb_y" "#FFFFFF" || fail "the mode switch did not turn to REALTIME"
sleep 0.3
[ "$(region_sum 12 190 866 120)" != "$processed_view" ] || fail "realtime mode still shows the processed waveform"
screenshot "$out/main-realtime.png"
click $((667 + 16)) $((19 + 9))
rest
wait_until 5 is_colour "$thumb_on_x" "$thumb_y" "$header" || fail "the mode switch did not turn back to PROCESS"
wait_until 5 test "$(region_sum 12 190 866 120)" = "$processed_view" || fail "the processed waveform did not come back"
log "realtime mode and back"

# Options: the gear opens the screen, its close button closes it.
options_background="#272B2E"
is_colour 350 490 "$panel" || fail "unexpected colour $(pixel 350 490) on the bottom panel"
click $((918 + 28)) 28
rest
wait_until 5 is_colour 350 490 "$options_background" || fail "the options screen did not open"
screenshot "$out/options.png"
click $((988 + 16)) $((20 + 16))
rest
wait_until 5 is_colour 350 490 "$panel" || fail "the options screen did not close"
# And by Escape, also after a click on one of its knobs (which takes the keys first).
click $((918 + 28)) 28
rest
wait_until 5 is_colour 350 490 "$options_background" || fail "the options screen did not open again"
click $((80 + 25)) $((90 + 25))
xdotool key --clearmodifiers Escape
wait_until 5 is_colour 350 490 "$panel" || fail "Escape did not close the options screen"
log "options screen opened and closed (close button, Escape)"

# The save screen closes on Escape too.
focus_main
xdotool key --clearmodifiers s
wait_until 5 not_colour 350 490 "$panel" \
  || fail "S did not open the save screen"
xdotool key --clearmodifiers Escape
wait_until 5 is_colour 350 490 "$panel" || fail "Escape did not close the save screen"
log "save screen closed by Escape"

# A run stopped by Escape: two wheel notches on QUALITY make it long, the stop comes at once,
# and the screen keeps the previous master (the same processed waveform, SAVE usable).
xdotool mousemove --window "$wid" $((784 + 25)) $((372 + 25)) sleep 0.2 click 4 sleep 0.2 click 4
sleep 0.3
rest
focus_main
xdotool key --clearmodifiers p
wait_until 10 xdotool search --name "Process entire track!" || fail "no confirmation box for the run to stop"
answer "Process entire track!" Return || fail "the confirmation box did not take Return"
xdotool windowactivate --sync "$wid" 2>/dev/null || true
xdotool key --clearmodifiers Escape
wait_until 10 grep -q "Processing cancelled" "$work/program.log" || fail "Escape did not stop the run"
wait_until 5 is_colour 777 18 "$save_enabled" || fail "SAVE is not usable again after the stopped run"
sleep 0.5
[ "$(region_sum 12 190 866 120)" = "$processed_view" ] || fail "the processed waveform changed: the run was not stopped"
log "run stopped by Escape, previous master kept"

# Closing the window ends the program normally.
xdotool windowactivate --sync "$wid" 2>/dev/null || true
xdotool key --clearmodifiers alt+F4
wait_until 20 bash -c "! kill -0 $app_pid" || fail "the program did not end after its window was closed"
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" = 0 ] || fail "the program ended with status $status"
grep -q "Loading app settings" "$work/program.log" || fail "no start-up line on standard output with --verbose"
log "window closed, program ended"

# Without --verbose standard output stays empty from start to end.
"$bin/tamberlo" "$work/song.wav" >"$work/quiet.out" 2>"$work/quiet.err" &
app_pid=$!
wait_until 30 xdotool search --name "Tamberlo II - song.wav" || fail "no window in the quiet run"
wid=$(xdotool search --name "Tamberlo II - song.wav" | head -n 1)
wait_until 30 is_colour 842 18 "$process_enabled" || fail "the quiet run did not show the track"
xdotool windowactivate --sync "$wid" 2>/dev/null || true
xdotool key --clearmodifiers alt+F4
wait_until 20 bash -c "! kill -0 $app_pid" || fail "the quiet run did not end after its window was closed"
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" = 0 ] || fail "the quiet run ended with status $status"
[ ! -s "$work/quiet.out" ] || fail "standard output without --verbose: $(head -c 300 "$work/quiet.out")"
log "quiet run: nothing on standard output; screenshots in $out"
echo "E2E PASSED"
