#!/usr/bin/env bash
# tunedemo without a display: each box becomes a line "[Info] <text>" on
# standard output and waits for one line of standard input (or its end). With
# answers piped in, with fewer answers than boxes and with no input at all,
# the program must run through by itself, silently on stderr, with exit code
# 0. Whether the sound device opens (and so whether the boxes appear at all)
# depends on the machine: both outcomes are accepted, but the boxes come all
# three, in order, or not at all.
# Usage: demo_console.sh TUNE TUNEDEMO SHARED_DIR
set -u
demo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expected='[Info] Click to change the position
[Info] Click to change the volume
[Info] Click to quit'
failures=0

check() {  # check NAME INPUT_FILE [ARGS...]
  local name=$1 input=$2
  shift 2
  local rc=0
  env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy \
    timeout 30 "$demo" "$@" <"$input" >"$work/out" 2>"$work/err" || rc=$?
  local out
  out=$(cat "$work/out")
  if [ "$rc" -eq 124 ]; then
    echo "FAIL $name: still running after 30 s"
  elif [ "$rc" -ne 0 ]; then
    echo "FAIL $name: exit code $rc"
  elif [ -s "$work/err" ]; then
    echo "FAIL $name: wrote to stderr:"
    cat "$work/err"
  elif [ -n "$out" ] && [ "$out" != "$expected" ]; then
    echo "FAIL $name: unexpected output:"
    printf '%s\n' "$out"
  else
    if [ -n "$out" ]; then
      echo "ok   $name (three boxes)"
    else
      echo "ok   $name (no boxes: the sound device did not open)"
    fi
    return
  fi
  failures=$((failures + 1))
}

printf '\n\n\n' >"$work/answers"
printf 'x\n' >"$work/one_answer"
check "three answers" "$work/answers"
check "one answer, then end of input" "$work/one_answer"
check "no input" /dev/null
check "arguments are ignored" "$work/answers" --help "two words"

[ "$failures" -eq 0 ]
