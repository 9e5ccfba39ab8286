#!/usr/bin/env bash
# tunedemo under Xvfb: the three boxes appear one after the other as windows
# titled "Info", each is dismissed by sending Return to it with xdotool, and
# the program exits with 0 and prints nothing. Needs Debian's xvfb, xdotool,
# x11-utils and xfonts-base (SDL's dialog draws with the core fonts).
# Usage: demo_x11.sh TUNE TUNEDEMO SHARED_DIR
set -u
demo=$2
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  exit 1
}

for tool in Xvfb xdotool xwininfo; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup installs it)"
done

Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"
for _ in $(seq 100); do
  xwininfo -root >/dev/null 2>&1 && break
  sleep 0.1
done

SDL_AUDIODRIVER=dummy timeout 180 "$demo" </dev/null >"$work/out" 2>"$work/err" &
demo_pid=$!
pids+=("$demo_pid")

# The box as xwininfo lists it, by id and size (a new box may get the id of
# the one before, but its text, and so its size, differs; its place is set
# after it shows), empty while there is none. xdotool's own search does not
# see SDL's dialog, whose name is UTF-8.
box() {
  local boxes
  boxes=$(xwininfo -root -tree 2>/dev/null | grep ' "Info": ' |
    awk '{ size = $4; sub(/[+-].*/, "", size); print $1, size }')
  [ "$(printf '%s' "$boxes" | grep -c .)" -le 1 ] || fail "two boxes at once: $boxes"
  printf '%s' "$boxes"
}

for n in 1 2 3; do
  shown=""
  # Generous: on a loaded machine a dialog can take many seconds to map.
  for _ in $(seq 600); do
    shown=$(box)
    [ -n "$shown" ] && break
    kill -0 "$demo_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$shown" ]; then
    state="still running"
    if ! kill -0 "$demo_pid" 2>/dev/null; then
      code=0
      wait "$demo_pid" || code=$?
      state="ended with $code"
    fi
    fail "box $n did not appear (tunedemo $state); stdout: $(head -c 2000 "$work/out"); stderr: $(head -c 2000 "$work/err")"
  fi
  sleep 0.5  # let the music play a moment under each box
  xdotool key --window "${shown%% *}" Return 2>/dev/null
  # The box goes before the next one comes.
  for _ in $(seq 300); do
    [ "$(box)" = "$shown" ] || break
    sleep 0.1
  done
  [ "$(box)" = "$shown" ] && fail "box $n stayed after Return"
done

rc=0
wait "$demo_pid" || rc=$?
[ "$rc" -eq 0 ] || fail "exit code $rc: $(head -c 3000 "$work/err")"
[ -s "$work/out" ] && fail "wrote to stdout: $(cat "$work/out")"
[ -s "$work/err" ] && fail "wrote to stderr: $(cat "$work/err")"
echo "ok   three boxes, dismissed in turn; exit code 0"
