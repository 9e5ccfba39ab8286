#!/usr/bin/env bash
# Runs each libFuzzer target for a bounded time from seed corpora, and fails
# on any crash, hang, leak, out-of-memory or sanitizer report.
#
#   fuzz/run.sh [TARGET...]        # default: unpack image xm
#
# It builds nothing: build the targets first with
#   cmake --preset fuzz && cmake --build --preset fuzz
# The seeds are made with a `tune` command (any build; $TUNE, else
# build/default/tools/tune, else build/fuzz/tools/tune):
#   unpack  packed data: the demonstration module, converted songs, odd files
#   image   module images: the demonstration module and converted XM files
#   xm      every XM file under ../shared/xm
# and every target also reads fuzz/regressions/<target>/.
#
# Environment: FUZZ_SECONDS (per target, default 60), FUZZ_BUILD (default
# build/fuzz), FUZZ_WORK (work folder, default a new temporary one, removed
# afterwards unless something was found or KEEP_WORK=1), XM_DIR (default
# ../shared/xm beside the source tree).
#
# What a fuzzer finds is left in $FUZZ_WORK/artifacts/<target>/; once the
# fault is fixed, keep the input in fuzz/regressions/<target>/, where the
# replay tests (ctest -L fuzz) run it in every build with tests.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${FUZZ_SECONDS:-60}"
build="${FUZZ_BUILD:-$root/build/fuzz}"
xm_dir="${XM_DIR:-$root/../shared/xm}"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(unpack image xm)

fail() { echo "fuzz/run.sh: $*" >&2; exit 1; }

tune="${TUNE:-}"
if [ -z "$tune" ]; then
  for candidate in "$root/build/default/tools/tune" "$build/tools/tune"; do
    if [ -x "$candidate" ]; then tune="$candidate"; break; fi
  done
fi
[ -n "$tune" ] && [ -x "$tune" ] || fail "no tune command to make seeds with (build the default preset or set TUNE)"
for t in "${targets[@]}"; do
  [ -x "$build/fuzz/${t}_fuzz" ] || fail "$build/fuzz/${t}_fuzz is not built (cmake --build --preset fuzz)"
done
[ -d "$xm_dir" ] || fail "$xm_dir: no XM folder (set XM_DIR)"

if [ -n "${FUZZ_WORK:-}" ]; then
  work="$FUZZ_WORK"
  mkdir -p "$work"
else
  work="$(mktemp -d "${TMPDIR:-/tmp}/tune-fuzz.XXXXXX")"
fi
found=0
cleanup() {
  if [ "$found" -eq 0 ] && [ -z "${KEEP_WORK:-}" ] && [ -z "${FUZZ_WORK:-}" ]; then
    rm -rf "$work"
  else
    echo "fuzz/run.sh: work folder kept: $work" >&2
  fi
}
trap cleanup EXIT

# ---- seed corpora -------------------------------------------------------------
# Inputs above max_len are cut to it by libFuzzer; images are kept only whole,
# since a cut image is just another refused one.
max_len=65536
seeds="$work/seeds"
rm -rf "$seeds"
mkdir -p "$seeds/xm" "$seeds/image" "$seeds/unpack" "$work/tmp"

n=0
while IFS= read -r -d '' xm; do
  n=$((n + 1))
  cp "$xm" "$seeds/xm/$n-$(basename "$xm")"
  # Damaged files are refused, which is fine: they stay XM seeds. A large
  # file makes an image above max_len, so it is not converted at all.
  if [ "$(stat -c %s "$xm")" -le "$max_len" ] &&
     "$tune" convert "$xm" -o "$work/tmp/$n.tkz" >/dev/null 2>&1 &&
     [ "$(stat -c %s "$work/tmp/$n.tkz")" -le "$max_len" ]; then
    mv "$work/tmp/$n.tkz" "$seeds/image/$n.tkz"
  fi
done < <(find "$xm_dir" -type f -iname '*.xm' -print0 | sort -z)
[ "$n" -gt 0 ] || fail "$xm_dir: no XM files"

# The converter reads S3M files too: the small ones seed it as well.
s3m_dir="${S3M_DIR:-$root/../shared/s3m}"
if [ -d "$s3m_dir" ]; then
  while IFS= read -r -d '' s3m; do
    cp "$s3m" "$seeds/xm/s3m-$(basename "$s3m")"
  done < <(find "$s3m_dir" -type f -iname '*.s3m' -size -64k -print0 | sort -z)
fi

"$tune" demo --image -o "$seeds/image/demo.tkz" >/dev/null
"$tune" demo -o "$seeds/unpack/demo.qv" >/dev/null

# Packed data: the few smallest images, an empty file, text, noise, a long run.
: >"$work/tmp/empty.bin"
head -c 2000 "$root/README.md" >"$work/tmp/text.bin"
head -c 700 /dev/urandom >"$work/tmp/noise.bin"
head -c 5000 /dev/zero >"$work/tmp/zeros.bin"
to_pack=("$work/tmp/empty.bin" "$work/tmp/text.bin" "$work/tmp/noise.bin" "$work/tmp/zeros.bin")
while IFS= read -r name; do
  to_pack+=("$seeds/image/$name")
done < <(ls -S -r "$seeds/image" | head -n 6)
i=0
for f in "${to_pack[@]}"; do
  i=$((i + 1))
  "$tune" pack "$f" "$seeds/unpack/$i-$(basename "$f").qv" >/dev/null
done
rm -rf "$work/tmp"
for t in unpack image xm; do
  echo "fuzz/run.sh: $t: $(ls "$seeds/$t" | wc -l) seeds"
done
echo "fuzz/run.sh: seeds made in $SECONDS s"

# ---- fuzzing ------------------------------------------------------------------
# Leaks count as faults; a UBSan report stops the run like an ASan one (the
# build already has -fno-sanitize-recover).
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:allocator_may_return_null=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

failed=()
for t in "${targets[@]}"; do
  corpus="$work/corpus/$t"
  artifacts="$work/artifacts/$t"
  log="$work/$t.log"
  mkdir -p "$corpus" "$artifacts"
  cp "$seeds/$t"/* "$corpus/"
  regressions=()
  [ -d "$root/fuzz/regressions/$t" ] && regressions=("$root/fuzz/regressions/$t")
  echo "fuzz/run.sh: $t: fuzzing for $seconds s"
  status=0
  "$build/fuzz/${t}_fuzz" "$corpus" "${regressions[@]}" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
    -detect_leaks=1 -print_final_stats=1 -artifact_prefix="$artifacts/" \
    >"$log" 2>&1 || status=$?
  # Beyond the exit code: any report in the log counts, in case one did not
  # end the run.
  if [ "$status" -ne 0 ] ||
     grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|SUMMARY: |ALARM: working on' "$log" ||
     [ -n "$(ls -A "$artifacts")" ]; then
    found=1
    failed+=("$t")
    echo "fuzz/run.sh: $t: FAULT (exit $status); the end of its log:" >&2
    tail -n 60 "$log" >&2
    echo "fuzz/run.sh: $t: inputs kept in $artifacts:" >&2
    ls -l "$artifacts" >&2
  else
    grep -E '^stat::(number_of_executed_units|new_units_added|peak_rss_mb)' "$log" |
      sed "s/^/fuzz\/run.sh: $t: /"
    grep -E '^#[0-9]+.*(DONE|cov:)' "$log" | tail -n 1 | sed "s/^/fuzz\/run.sh: $t: /"
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  fail "faults found by: ${failed[*]}"
fi
echo "fuzz/run.sh: no faults in ${targets[*]} ($SECONDS s)"
