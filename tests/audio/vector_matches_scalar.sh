#!/usr/bin/env bash
# Every XM file of the shared corpus renders to the same bytes through the
# vector inner loops of the mixer (`tune`) as through the scalar ones
# (`tune_scalar`), or both refuse it.
# Usage: vector_matches_scalar.sh TUNE TUNE_SCALAR SHARED_DIR
set -u
tune=$1
scalar=$2
shared=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

shopt -s nullglob
files=("$shared"/xm/features/*.xm "$shared"/xm/songs/*.xm)
if [ ${#files[@]} -eq 0 ]; then
  echo "no XM files in $shared/xm: nothing to compare"
  exit 0
fi

failed=0
for f in "${files[@]}"; do
  "$tune" render "$f" -o "$work/vector.raw" 2>/dev/null
  vector_rc=$?
  "$scalar" render "$f" -o "$work/scalar.raw" 2>/dev/null
  scalar_rc=$?
  if [ "$vector_rc" -ne "$scalar_rc" ]; then
    echo "FAIL: $f: exit code $vector_rc with the vector loops, $scalar_rc with the scalar ones"
    failed=1
  elif [ "$vector_rc" -eq 0 ] && ! cmp -s "$work/vector.raw" "$work/scalar.raw"; then
    echo "FAIL: $f: $(cmp "$work/vector.raw" "$work/scalar.raw" 2>&1 | head -1)"
    failed=1
  fi
  rm -f "$work/vector.raw" "$work/scalar.raw"
done
[ "$failed" -eq 0 ] && echo "${#files[@]} files: the same samples"
exit "$failed"
