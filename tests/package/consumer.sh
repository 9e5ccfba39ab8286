#!/usr/bin/env bash
# The library as another program sees it: installs the tune package from a
# built tree into a scratch prefix, builds examples/ against it twice (through
# CMake's package, with a song embedded by tune_embed_song, and through
# pkg-config), and checks that each render_wav writes the same WAV file as
# `tune render`, for packed data, a module image and an XM file. The C player
# runs briefly on SDL's dummy device.
#
#   tests/package/consumer.sh [BUILD_DIR]     (default build/default)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build/default}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null
tune="$prefix/bin/tune"

# Songs: the demonstration song packed and unpacked, and an XM file when the
# shared test material is there.
"$tune" demo -o "$work/demo.qv"
"$tune" demo --image -o "$work/demo.tkz"
songs=("$work/demo.qv" "$work/demo.tkz")
xm="${TUNE_SHARED_DIR:-$root/../shared}/xm/songs/jeu1.xm"
[ -f "$xm" ] && songs+=("$xm")

# Through the CMake package.
cmake -S "$root/examples" -B "$work/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DEXAMPLE_SONG="$work/demo.qv" >/dev/null
cmake --build "$work/cmake" >/dev/null

# Through pkg-config.
export PKG_CONFIG_PATH
PKG_CONFIG_PATH="$(dirname "$(find "$prefix" -name tune.pc)")"
mkdir -p "$work/pc"
# shellcheck disable=SC2046
cc -std=c99 -D_POSIX_C_SOURCE=200112L -Wall -Werror "$root/examples/play.c" \
  $(pkg-config --cflags --libs tune) -o "$work/pc/play"
# shellcheck disable=SC2046
c++ -std=c++17 -Wall -Werror "$root/examples/render_wav.cpp" \
  $(pkg-config --cflags --libs tune-xm) -o "$work/pc/render_wav"

for song in "${songs[@]}"; do
  name="$(basename "$song")"
  "$tune" render "$song" --seconds 4 -o "$work/$name.expected.wav" 2>/dev/null
  for build_kind in cmake pc; do
    "$work/$build_kind/render_wav" "$song" "$work/$name.$build_kind.wav" 4 2>/dev/null
    if ! cmp "$work/$name.expected.wav" "$work/$name.$build_kind.wav"; then
      echo "consumer: render_wav ($build_kind build) differs from tune render for $name" >&2
      exit 1
    fi
  done
done

# The players: a song from a file, and the embedded one.
SDL_AUDIODRIVER=dummy "$work/pc/play" "$work/demo.qv" 0.3 >/dev/null
SDL_AUDIODRIVER=dummy "$work/cmake/play_embedded" 0.3 >/dev/null
echo "consumer: the installed package builds both ways; render_wav matches tune render (${#songs[@]} songs)"
