#!/usr/bin/env bash
# The built program as a person uses it, in a real X server (Xvfb) with a window manager, a
# tray (trayer) and the test run's PulseAudio null sink: play a disc image, raise the volume,
# hide to the tray and come back, switch to English, quit; then the settings file.
# Usage: end-to-end.sh BUILD-DIR   (run by tools/test, which provides PULSE_SERVER)
set -uo pipefail
build=$1
shots=$build/e2e
mkdir -p "$shots"
work=$(mktemp -d /tmp/vorlak-e2e.XXXXXX)
chmod 700 "$work"
pids=()
vorlak_pid=
current="setting up"

step() {
  current=$*
  echo "== $current"
}
fail() {
  echo "FAILED at step \"$current\": $*" >&2
  exit 1
}
cleanup() {
  [ -n "$vorlak_pid" ] && kill "$vorlak_pid" 2>/dev/null
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to $1 seconds for a command to succeed.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.1
  done
}

# A language text: file, key (the file is Windows-1252).
text_of() { iconv -f CP1252 -t UTF-8 "$1" | tr -d '\r' | grep -m1 "^$2=" | cut -d= -f2-; }
# The access key of a caption ("&Options" gives o).
access_key() { sed -n 's/^[^&]*&\(.\).*/\1/p' <<<"$1" | tr '[:upper:]' '[:lower:]'; }

sink_volume() { pactl get-sink-volume nullsink | grep -o '[0-9]*%' | head -1 | tr -d '%'; }

# The dominant frequency of 16-bit stereo PCM: the left channel's rising crossings, with a
# margin so that noise around zero does not count.
frequency() {
  od -An -v -t d2 -w4 "$1" | awk '
    { s = $1; n++
      if (s < -1000) low = 1
      else if (s > 1000 && low) { c++; low = 0 } }
    END { if (n == 0) print 0; else printf "%d\n", c * 44100 / n }'
}

window_geometry() { # sets X Y W H of the window $1
  eval "$(xwininfo -id "$1" | awk '/Absolute upper-left X/ {print "X=" $4}
    /Absolute upper-left Y/ {print "Y=" $4} /Width:/ {print "W=" $2} /Height:/ {print "H=" $2}')"
}
click_at() { xdotool mousemove --sync "$1" "$2" click 1; }

# The tray icon's centre: sets icon_x and icon_y.
find_icon() {
  local icon
  wait_for 5 sh -c "xwininfo -root -tree | grep -A3 '\"panel\"' | grep -q 'x'" || true
  icon=$(xwininfo -root -tree | awk '/"panel"/ {found=1; next} found && /0x/ {print $1; exit}')
  [ -n "$icon" ] || fail "no icon in the tray"
  window_geometry "$icon"
  icon_x=$((X + W / 2)) icon_y=$((Y + H / 2))
}

# Whether the window's frame (the window manager's decoration included) is centred in the
# work area, within two pixels.
frame_centred() {
  local l r t b wx wy ww wh
  read -r l r t b < <(xprop -id "$win" _NET_FRAME_EXTENTS | grep -o '[0-9].*' | tr -d ,)
  read -r wx wy ww wh < <(xprop -root _NET_WORKAREA | grep -o '= .*' | tr -d '=,' | cut -d' ' -f2-5)
  window_geometry "$win"
  [ -n "$l" ] && [ "$((t + b))" -gt 0 ] || return 1
  local dx=$(((X - l) + (W + l + r) / 2 - (wx + ww / 2)))
  local dy=$(((Y - t) + (H + t + b) / 2 - (wy + wh / 2)))
  [ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 2 ]
}

# Picks a language in the chooser, opened from the menu in the language of file $1, by the
# first letters $2 of its name.
choose_language() {
  local title
  xdotool windowactivate --sync "$win"
  xdotool key "alt+$(access_key "$(text_of "$1" MenuOption)")"
  sleep 0.3
  xdotool key "$(access_key "$(text_of "$1" MenuLangue)")"
  title=$(text_of "$1" Langue)
  wait_for 5 xdotool search --onlyvisible --name "^$title\$" || fail "no language chooser"
  xdotool type --delay 50 "$2"
  wait_for 5 sh -c "! xdotool search --onlyvisible --name '^$title\$'" ||
    fail "the chooser stayed open"
  sleep 0.3
}

[ -n "${PULSE_SERVER:-}" ] || fail "no PulseAudio server: run through tools/test"
langs=$build/bin/Langues

step "starting X (Xvfb), a window manager (openbox) and a tray (trayer)"
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 10 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=:$(cat "$work/display")
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config
mkdir -m 700 "$XDG_RUNTIME_DIR"
# A session bus of this run's own: a player of another test on the shared one would otherwise
# take the image handed over (one player per session).
dbus-daemon --session --nofork --nopidfile --address="unix:path=$work/bus" >"$work/dbus.log" 2>&1 &
pids+=($!)
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/bus
wait_for 10 test -S "$work/bus" || fail "dbus-daemon did not start"
unset QT_QPA_PLATFORM
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
trayer --edge bottom --align right --widthtype pixel --width 120 --height 32 \
  --transparent false >"$work/trayer.log" 2>&1 &
pids+=($!)
wait_for 10 xdotool search --classname trayer || fail "trayer did not start"

step "making a test disc (440 Hz)"
mkdir -p "$work/disc"
"$build/bin/make-test-disc" --track audio:30:440 --track audio:30:440 "$work/disc/test.cue" \
  >"$work/make-test-disc.log" 2>&1 || fail "make-test-disc: $(cat "$work/make-test-disc.log")"

step "starting Vorlak with the disc image"
mkdir -p "$XDG_CONFIG_HOME/Brumo Rerezazarada"
printf '%s\r\n' "# Vorlak v2. Configuration" "#" "#" "#" "# please do not edit." "" \
  "[Brumo - Vorlak v2.0 - Config]" "" "Langue=Francais" "UpdateAtStart=False" "Volume=50" \
  >"$XDG_CONFIG_HOME/Brumo Rerezazarada/Vorlak v2.ini"
"$build/bin/vorlak" "$work/disc/test.cue" >"$work/vorlak.log" 2>&1 &
vorlak_pid=$!
wait_for 20 xdotool search --onlyvisible --name '^Vorlak$' || fail "no window named Vorlak"
win=$(xdotool search --onlyvisible --name '^Vorlak$' | head -1)
window_geometry "$win"
menubar=$((H - 71)) # the collapsed client area is 71 pixels high
wait_for 5 frame_centred || fail "the window's frame is not centred on the screen"
[ "$(sink_volume)" = 50 ] || fail "the saved volume 50 was not applied (sink at $(sink_volume) %)"

step "the image named on the command line plays without a click"
wait_for 5 sh -c "xdotool getwindowname $win | grep -q '^Vorlak - '" ||
  fail "the caption never showed the track (it reads '$(xdotool getwindowname "$win")')"
[ "$(xdotool getwindowname "$win" | tr -s ' ')" = "Vorlak - Piste 1" ] ||
  fail "the caption reads '$(xdotool getwindowname "$win")', not the first track"

step "hearing the tone on the null sink's monitor"
sleep 1
timeout 2 parec --raw --latency-msec=20 --format=s16le --rate=44100 --channels=2 \
  -d nullsink.monitor >"$work/heard.raw" 2>/dev/null
heard=$(frequency "$work/heard.raw")
[ "$heard" -ge 430 ] && [ "$heard" -le 450 ] || fail "heard ${heard} Hz instead of 440 Hz"
echo "heard $heard Hz"
import -window "$win" "$shots/vorlak-playing.png" || fail "no screenshot"

step "pressing + raises the sink's volume"
click_at $((X + 304)) $((Y + menubar + 57))
wait_for 5 test "$(sink_volume)" = 55 || fail "the sink is at $(sink_volume) %, not 55 %"

step "minimising hides the window and shows the tray icon"
xdotool windowminimize "$win"
wait_for 5 sh -c "xwininfo -id $win | grep -q IsUnMapped" || fail "the window is still shown"
find_icon

step "a double click on the icon brings the window back"
xdotool mousemove --sync "$icon_x" "$icon_y" click --repeat 2 --delay 80 1
wait_for 5 sh -c "xwininfo -id $win | grep -q IsViewable" || fail "the window did not come back"

step "a right-button press on the icon leaves the window hidden, its release restores it"
xdotool windowminimize "$win"
wait_for 5 sh -c "xwininfo -id $win | grep -q IsUnMapped" || fail "the window is still shown"
find_icon
xdotool mousemove --sync "$icon_x" "$icon_y" mousedown 3
sleep 0.7
xwininfo -id "$win" | grep -q IsUnMapped || fail "the press alone brought the window back"
xdotool mouseup 3
wait_for 5 sh -c "xwininfo -id $win | grep -q IsViewable" || fail "the release did not restore it"

step "the language chooser switches to English"
window_geometry "$win"
import -window "$win" "$work/before.png"
choose_language "$langs/Francais.lng" En
import -window "$win" "$work/after.png"
[ "$(compare -metric AE "$work/before.png" "$work/after.png" null: 2>&1)" != 0 ] ||
  fail "the buttons did not change"
track_word=$(text_of "$langs/English.lng" Piste)
wait_for 3 sh -c "xdotool getwindowname $win | grep -q '^Vorlak - $track_word '" ||
  fail "the caption reads '$(xdotool getwindowname "$win")', not the English track word"

step "Quit ends the program"
xdotool key "alt+$(access_key "$(text_of "$langs/English.lng" MenuFichier)")"
sleep 0.3
xdotool key Up Return
wait_for 10 sh -c "! kill -0 $vorlak_pid" || fail "the program is still running"
vorlak_pid=

step "the settings file holds the chosen language and volume"
ini=$XDG_CONFIG_HOME/Brumo\ Rerezazarada/Vorlak\ v2.ini
grep -q $'^Langue=English\r$' "$ini" || fail "$(cat "$ini")"
grep -q $'^Volume=55\r$' "$ini" || fail "$(cat "$ini")"

step "the expanded window in each language, kept for a person to look at"
for lang in English Deutsch Espanol Francais; do
  printf '%s\r\n' "[Brumo - Vorlak v2.0 - Config]" "Langue=$lang" "UpdateAtStart=False" \
    "Volume=55" >"$ini"
  "$build/bin/vorlak" >"$work/vorlak-$lang.log" 2>&1 &
  vorlak_pid=$!
  wait_for 20 xdotool search --onlyvisible --name '^Vorlak$' || fail "no window in $lang"
  win=$(xdotool search --onlyvisible --name '^Vorlak$' | head -1)
  wait_for 5 frame_centred || fail "the window's frame is not centred in $lang"
  window_geometry "$win"
  collapsed=$H
  click_at $((X + 331)) $((Y + H - 71 + 59)) # the expand button
  wait_for 5 sh -c "xwininfo -id $win | awk '/Height:/ {exit !(\$2 > $collapsed)}'" ||
    fail "the window did not expand in $lang"
  sleep 0.3
  import -window "$win" "$shots/vorlak-$lang.png" || fail "no screenshot in $lang"
  kill "$vorlak_pid"
  wait_for 10 sh -c "! kill -0 $vorlak_pid" || fail "Vorlak did not end in $lang"
  vorlak_pid=
done

echo "end-to-end run passed; screenshots: $shots/vorlak-*.png"
