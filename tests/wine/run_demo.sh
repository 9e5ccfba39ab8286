#!/usr/bin/env bash
# tunedemo.exe under wine, headless but for real: its message boxes on an
# Xvfb display, its DirectSound output through wine's PulseAudio driver into a
# private PulseAudio server whose only sink writes 44100 Hz 16-bit stereo into
# a FIFO, which this script records.
#
# The script dismisses the three "Info" boxes at set times and checks:
# - three boxes, one after the other, and exit code 0;
# - the recorded sound, after its leading silence, is the program's song
#   as `tune render` gives it from order 0, sample for sample, up to the
#   restart that the first box sets off (as long as the box stays up, less
#   a second);
# - the restart comes within 6 s of the first box's closing and begins with
#   order 1.
#
# Usage: run_demo.sh TUNEDEMO_EXE TUNE [SONG]
# TUNEDEMO_EXE plays the demonstration song. With SONG (any file `tune`
# reads), `tune program SONG --program TUNEDEMO_EXE` makes a second program,
# which runs next in the same prefix, display and sound server and is checked
# against `tune render SONG`.
# Needs wine (64-bit), Xvfb, xdotool, pulseaudio and pactl (scripts/setup
# --windows). KEEP_WORK=1 keeps the work folder (logs, recordings).
set -euo pipefail
export LC_ALL=C

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 TUNEDEMO_EXE TUNE [SONG]" >&2
  exit 2
fi
exe=$(realpath "$1")
tune=$(realpath "$2")
song=${3:+$(realpath "$3")}

readonly RATE=44100
# Seconds each box stays up: for the demonstration program, and shorter for
# the program made by `tune program`.
readonly DEMO_BOXES="10 6 3"
readonly SONG_BOXES="6 2 1"

work=$(mktemp -d "${TMPDIR:-/tmp}/tunedemo-wine.XXXXXX")
export HOME=$work/home
export XDG_RUNTIME_DIR=$work/run
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs while the prefix is made.
export WINEDLLOVERRIDES='mscoree=;mshtml=;winemenubuilder.exe=d'
export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
export PULSE_CLIENTCONFIG=$work/client.conf
mkdir -p "$HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
echo 'autospawn = no' >"$PULSE_CLIENTCONFIG"

helpers=()  # background processes of this script, ended at exit
wine_started=0
cleanup() {
  local rc=$?
  set +e
  # Every wine process of the prefix, then the prefix's wineserver.
  [ "$wine_started" -eq 1 ] && wineserver -k >/dev/null 2>&1
  for pid in "${helpers[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${helpers[@]}"; do wait "$pid" 2>/dev/null; done
  if [ "${KEEP_WORK:-0}" = 1 ]; then
    echo "work folder kept: $work"
  else
    rm -rf "$work"
  fi
  exit "$rc"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  for log in wine.out wine.err pulse.log xvfb.log; do
    if [ -s "$work/$log" ]; then
      echo "--- $log (last lines)"
      tail -n 20 "$work/$log"
    fi
  done
  exit 1
}

# wait_for SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# ---- the display ----------------------------------------------------------------
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
helpers+=($!)
wait_for 20 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=:$(head -n 1 "$work/display")

# ---- the sound server and its recording ------------------------------------------
mkfifo "$work/audio.fifo"
cat "$work/audio.fifo" >"$work/capture.raw" &
helpers+=($!)
cat >"$work/pulse.pa" <<EOF
load-module module-native-protocol-unix auth-anonymous=1
load-module module-pipe-sink file=$work/audio.fifo sink_name=capture format=s16le rate=$RATE channels=2 use_system_clock_for_timing=yes
set-default-sink capture
EOF
pulseaudio -n -F "$work/pulse.pa" --daemonize=no --use-pid-file=no --exit-idle-time=-1 \
  --realtime=no --high-priority=no --log-target=file:"$work/pulse.log" >/dev/null 2>&1 &
helpers+=($!)
wait_for 20 pactl info >/dev/null 2>&1 || fail "the PulseAudio server did not start"

# ---- the wine prefix ------------------------------------------------------------
wine_started=1
wine wineboot.exe --init >"$work/wineboot.out" 2>&1 || fail "wineboot failed"
wineserver -w

# ---- helpers ------------------------------------------------------------------------
box_ids() { xdotool search --name '^Info$' 2>>"$work/xdotool.log" || true; }
running() { kill -0 "$wine_pid" 2>/dev/null; }

# The box that is up now; waits up to 30 s for one.
next_box() {
  local deadline=$((SECONDS + 30)) ids
  while [ "$SECONDS" -lt "$deadline" ] && running; do
    ids=$(box_ids)
    if [ -n "$ids" ]; then
      head -n 1 <<<"$ids"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

box_gone() { ! box_ids | grep -qx "$1"; }
ended_or_box() { ! running || [ -n "$(box_ids)" ]; }

# Frame numbers: a frame is 4 bytes (two 16-bit samples).

# The first frame at or after FROM that is not silent, or -1.
first_sound() {  # FILE FROM
  { od -An -v -tx4 -w4 -j $(($2 * 4)) "$1" || true; } |
    awk -v from="$2" '$1 != "00000000" { print from + NR - 1; found = 1; exit }
                      END { if (!found) print -1 }'
}

# How many frames of A from frame FROM_A equal those of B from FROM_B, up to
# the first difference or the end of either.
frames_equal() {  # A FROM_A B FROM_B
  local out at
  out=$(cmp -i $(($2 * 4)):$(($4 * 4)) "$1" "$3" 2>&1 || true)
  at=$(sed -n 's/.* differ: [a-z]* \([0-9]*\),.*/\1/p' <<<"$out")
  if [ -n "$at" ]; then
    echo $(((at - 1) / 4))
  elif [[ $out == *"EOF on"* ]]; then
    local a=$(($(stat -c %s "$1") / 4 - $2)) b=$(($(stat -c %s "$3") / 4 - $4))
    echo $((a < b ? a : b))
  else
    echo 0
  fi
}

seconds() { printf '%d.%02d s' $(($1 / RATE)) $(($1 % RATE * 100 / RATE)); }

capture=$work/capture.raw

# check_program NAME EXE SONG "FIRST SECOND THIRD": runs EXE, closes its
# boxes after the seconds given, and compares what it played with
# `tune render SONG`.
check_program() {
  local name=$1 program=$2 module=$3 holds=$4 box hold id rc
  local first_box=${holds%% *}
  echo "== $name"

  # The reference sound, enough for each stretch that is compared.
  "$tune" render "$module" -o "$work/order0.raw" --frames $(((first_box + 10) * RATE)) >/dev/null
  "$tune" render "$module" -o "$work/order1.raw" --order 1 --frames $((10 * RATE)) >/dev/null

  # The recording so far holds the programs before this one.
  local from=$(($(stat -c %s "$capture") / 4))

  # wine's output goes to files, never into a pipe: its background services
  # would keep the pipe open. The arguments are there to be ignored.
  wine_started=1
  wine "$program" --help "two words" >"$work/wine.out" 2>"$work/wine.err" &
  wine_pid=$!

  box=0
  for hold in $holds; do
    box=$((box + 1))
    id=$(next_box) || fail "box $box did not appear"
    sleep "$hold"
    xdotool key --window "$id" Return 2>>"$work/xdotool.log"
    wait_for 10 box_gone "$id" || fail "box $box did not close on Return"
    echo "box $box: shown, closed after $hold s"
  done

  wait_for 20 ended_or_box || fail "$name still running 20 s after the last box"
  running && fail "a fourth box appeared"
  rc=0
  wait "$wine_pid" || rc=$?
  [ "$rc" -eq 0 ] || fail "exit code $rc"
  echo "exit code 0"

  # Let the last of the sound reach the recording, then stop wine.
  sleep 1
  wineserver -k >/dev/null 2>&1 || true
  wine_started=0

  [ "$(stat -c %s "$capture")" -gt $((from * 4)) ] || fail "nothing was recorded"
  local start ref0 same0 restart ref1 same1
  start=$(first_sound "$capture" "$from")
  [ "$start" -ge 0 ] || fail "the recording is silent"
  ref0=$(first_sound "$work/order0.raw" 0)
  same0=$(frames_equal "$capture" "$start" "$work/order0.raw" "$ref0")
  echo "order 0: $same0 frames ($(seconds "$same0")) equal to tune render from order 0"
  [ "$same0" -ge $(((first_box - 1) * RATE)) ] ||
    fail "the recording departs from the render after $same0 frames, before the first box closed"
  [ "$same0" -le $(((first_box + 6) * RATE)) ] ||
    fail "no restart within 6 s of the first box's closing"

  # The restart: the rest of the tick that was under way is silent, then
  # order 1 begins. Its first tick matches a render from order 1; later tick
  # boundaries may fall a frame apart from that render's, because the
  # fraction of a frame that the interrupted tick left over carries on.
  restart=$(first_sound "$capture" $((start + same0)))
  [ "$restart" -ge 0 ] || fail "silence after the restart"
  ref1=$(first_sound "$work/order1.raw" 0)
  same1=$(frames_equal "$capture" "$restart" "$work/order1.raw" "$ref1")
  echo "order 1: $same1 frames ($(seconds "$same1")) after the restart equal to tune render from order 1"
  [ "$same1" -ge 1000 ] || fail "the restart does not begin with order 1"
}

# ---- the programs -----------------------------------------------------------------
export PULSE_LATENCY_MSEC=200
"$tune" demo -o "$work/demo.qv" >/dev/null
check_program "$(basename "$exe")" "$exe" "$work/demo.qv" "$DEMO_BOXES"

if [ -n "$song" ]; then
  # Made from the small program by `tune program`; the converter's warnings
  # are no failure here.
  "$tune" program "$song" --program "$exe" -o "$work/song.exe" 2>"$work/program.err" ||
    { cat "$work/program.err"; fail "tune program refused $song"; }
  check_program "song.exe ($(basename "$song"))" "$work/song.exe" "$song" "$SONG_BOXES"
fi

echo "PASS"
