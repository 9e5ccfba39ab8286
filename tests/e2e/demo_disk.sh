#!/usr/bin/env bash
# tunedemo on SDL's disk driver, without a display, its three boxes answered
# on standard input at set times (the first after 3 s). What the device
# received must be one buffer of silence (65536 bytes, the buffer's first
# round) and then exactly what `tune render` gives for the carried song from
# order 0, up to the first restart. The program prints the three boxes and
# nothing on stderr, and exits with 0.
# Usage: demo_disk.sh TUNE TUNEDEMO SHARED_DIR
set -u
tune=$1
demo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*"
  exit 1
}

"$tune" demo -o "$work/demo.qv" || fail "tune demo"
"$tune" render "$work/demo.qv" --order 0 --seconds 3 -o "$work/order0.raw" || fail "tune render"

rc=0
(sleep 3; echo; sleep 2; echo; sleep 1; echo) |
  env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/capture.raw" \
    timeout 60 "$demo" >"$work/out" 2>"$work/err" || rc=$?
[ "$rc" -eq 0 ] || fail "exit code $rc"
[ -s "$work/err" ] && fail "wrote to stderr: $(cat "$work/err")"
expected='[Info] Click to change the position
[Info] Click to change the volume
[Info] Click to quit'
[ "$(cat "$work/out")" = "$expected" ] || fail "unexpected output: $(cat "$work/out")"

# Two seconds of music, well before the restart at about 3 s.
n=$((2 * 176400))
size=$(stat -c %s "$work/capture.raw")
[ "$size" -ge $((65536 + n + 65536)) ] || fail "only $size bytes captured"
cmp -s -n 65536 "$work/capture.raw" /dev/zero || fail "the first 65536 bytes are not silence"

# The streaming thread's first pass may come before playback starts and add
# some 32-byte steps of silence (many on a busy machine): line up the first
# sound of both.
first_sound() {  # first_sound FILE SKIP: offset of the first nonzero byte after SKIP
  local at
  at=$(cmp -i "$2:0" -n 65536 "$1" /dev/zero 2>/dev/null | sed -n 's/.* byte \([0-9]*\).*/\1/p')
  echo "${at:-0}"
}
captured=$(first_sound "$work/capture.raw" 65536)
rendered=$(first_sound "$work/order0.raw" 0)
[ "$captured" -gt 0 ] && [ "$rendered" -gt 0 ] || fail "no sound"
shift=$((captured - rendered))
[ "$shift" -ge 0 ] && [ $((shift % 32)) -eq 0 ] && [ "$shift" -le 65536 ] ||
  fail "the music starts $shift bytes late"
cmp -i "$((65536 + shift)):0" -n "$n" "$work/capture.raw" "$work/order0.raw" ||
  fail "the captured music differs from tune render"
echo "ok   captured music equals tune render (started $shift bytes late)"
